#include "plant/readers/xml/BudgetedDomParser.h"

#include "assets/XercesImpl.h"
#include "plant/readers/xml/XmlDocument.h"

#include <xercesc/framework/XMLAttr.hpp>
#include <xercesc/framework/XMLNotationDecl.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/validators/DTD/DTDAttDef.hpp>
#include <xercesc/validators/DTD/DTDElementDecl.hpp>
#include <xercesc/validators/DTD/DTDEntityDecl.hpp>

#include <cassert>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

using namespace xercesc;

namespace {

// Without a handler the parser only counts errors and hands out whatever it built of a broken
// document; a truncated model must fail instead of loading in part.
class ThrowOnFatalError : public HandlerBase
{
public:
    void fatalError(const SAXParseException& error) override { throw error; }
};

ThrowOnFatalError throwOnFatalError;

// "XML document <what> <limit><rest>", the text of every budget refused.
std::string Refusal(const char* what, std::size_t limit, const char* rest)
{
    return std::string("XML document ") + what + std::to_string(limit) + rest;
}

[[noreturn]] void RefuseAttributes()
{
    throw std::runtime_error(Refusal("has an element with more than ", XmlDocument::kMaxAttributesPerElement,
                                     " attributes"));
}

// The budget of the parse running on this thread, or null.
thread_local ParseBudget* parseBudget = nullptr;

} // namespace

ParserMemory& ParserMemory::Instance()
{
    static ParserMemory memory;
    return memory;
}

MemoryManager* ParserMemory::getExceptionMemoryManager()
{
    // The toolkit builds its exceptions with this one: they must not fail on the budget they
    // report.
    return XMLPlatformUtils::fgMemoryManager;
}

void* ParserMemory::allocate(XMLSize_t size)
{
    ParseBudget::Charge(size);
    void* block = std::malloc(size ? size : 1);
    if (!block)
        throw OutOfMemoryException();
    return block;
}

void ParserMemory::deallocate(void* block)
{
    std::free(block);
}

ParseBudget::ParseBudget(std::size_t bytes) : outer(parseBudget), bytes(bytes)
{
    parseBudget = this;
}

ParseBudget::~ParseBudget()
{
    parseBudget = outer;
}

void ParseBudget::Charge(std::size_t size)
{
    ParseBudget* const budget = parseBudget;
    if (!budget)
        return;
    if (size > budget->bytes - budget->allocated)
    {
        budget->exceeded = true;
        throw OutOfMemoryException();
    }
    budget->allocated += size;
}

void NameBudget::Add(const XMLCh* name)
{
    const std::u16string_view text(name ? name : u"");
    if (names.find(text) != names.end())
        return;
    if (names.size() == limit)
        throw std::runtime_error(message);
    names.emplace(text);
}

BudgetedDomParser::BudgetedDomParser()
    : XercesDOMParser(nullptr, &ParserMemory::Instance(), nullptr),
      elementNames(XmlDocument::kMaxElementNames,
                   Refusal("has more than ", XmlDocument::kMaxElementNames, " distinct element names")),
      attributeNames(XmlDocument::kMaxAttributeNames,
                     Refusal("has more than ", XmlDocument::kMaxAttributeNames, " distinct attribute names"))
{
    // Model files come from anywhere: no entity may reach outside the file, and the internal
    // subset may not expand without bound.
    Base::Misc::HardenParser(*this, security);
    setErrorHandler(&throwOnFatalError);
}

BudgetedDomParser::~BudgetedDomParser() = default;

void BudgetedDomParser::Parse(const InputSource& source, std::size_t documentBytes)
{
    const ParseBudget memory(XmlDocument::kParserMemoryBase + XmlDocument::kParserMemoryPerByte * documentBytes);
    try
    {
        parse(source);
    }
    catch (...)
    {
        // Whatever the toolkit made of the refused allocation, the budget is what ended the parse.
        if (memory.Exceeded())
            throw std::runtime_error(Refusal("needs more than ", memory.Bytes(), " bytes of parser memory"));
        throw;
    }
}

void BudgetedDomParser::startElement(const XMLElementDecl& element, unsigned int urlId, const XMLCh* prefix,
                                     const RefVectorOf<XMLAttr>& attributes, XMLSize_t attributeCount,
                                     bool isEmpty, bool isRoot)
{
    if (attributeCount > XmlDocument::kMaxAttributesPerElement)
        RefuseAttributes();
    elementNames.Add(element.getFullName());
    for (XMLSize_t a = 0; a < attributeCount; ++a)
        attributeNames.Add(attributes.elementAt(a)->getQName());
    // The element takes a copy of every default of its name, whether it gives the attribute a
    // value of its own or not.
    if (element.hasAttDefs())
    {
        const auto found = declared.find(&element);
        if (found != declared.end())
            BuildDefaults(found->second);
    }
    XercesDOMParser::startElement(element, urlId, prefix, attributes, attributeCount, isEmpty, isRoot);
}

void BudgetedDomParser::startAttList(const DTDElementDecl& element)
{
    // The document type node keeps an element of this name for the declared defaults.
    elementNames.Add(element.getFullName());
    XercesDOMParser::startAttList(element);
}

void BudgetedDomParser::attDef(const DTDElementDecl& element, const DTDAttDef& attribute, bool ignoring)
{
    attributeNames.Add(attribute.getFullName());
    // An attribute declared again is ignored, and adds nothing to its element.
    if (!ignoring)
    {
        Declared& attributes = declared[&element];
        // Each list declared for an element walks all its attributes so far.
        if (++attributes.attributes > XmlDocument::kMaxAttributesPerElement)
            RefuseAttributes();
        if (const XMLCh* value = attribute.getValue())
        {
            ++attributes.defaults;
            attributes.defaultCharacters += XMLString::stringLen(value);
        }
    }
    XercesDOMParser::attDef(element, attribute, ignoring);
}

void BudgetedDomParser::endAttList(const DTDElementDecl& element)
{
    // The toolkit builds the element's defaults anew at the end of every list declared for it,
    // also of one that only declares its attributes again.
    const auto found = declared.find(&element);
    if (found != declared.end())
        BuildDefaults(found->second);
    XercesDOMParser::endAttList(element);
}

void BudgetedDomParser::BuildDefaults(const Declared& element)
{
    assert(defaultsBuilt <= XmlDocument::kMaxDefaultAttributes &&
           defaultCharactersBuilt <= XmlDocument::kMaxDefaultCharacters);
    if (element.defaults > XmlDocument::kMaxDefaultAttributes - defaultsBuilt)
        throw std::runtime_error(Refusal("builds more than ", XmlDocument::kMaxDefaultAttributes,
                                         " declared default attributes"));
    if (element.defaultCharacters > XmlDocument::kMaxDefaultCharacters - defaultCharactersBuilt)
        throw std::runtime_error(Refusal("copies more than ", XmlDocument::kMaxDefaultCharacters,
                                         " characters of declared default attribute values"));
    defaultsBuilt += element.defaults;
    defaultCharactersBuilt += element.defaultCharacters;
}

void BudgetedDomParser::entityDecl(const DTDEntityDecl& entity, bool isParameterEntity, bool isIgnored)
{
    CountDeclaration();
    // Each expansion, nested ones too, counts against the expansion limit and reads at most this
    // much: the limit times this length bounds all expansions of the document together.
    if (!entity.isExternal() && entity.getValueLen() > XmlDocument::kMaxEntityLength)
        throw std::runtime_error(
            Refusal("declares an entity longer than ", XmlDocument::kMaxEntityLength, " characters"));
    XercesDOMParser::entityDecl(entity, isParameterEntity, isIgnored);
}

void BudgetedDomParser::notationDecl(const XMLNotationDecl& notation, bool isIgnored)
{
    CountDeclaration();
    XercesDOMParser::notationDecl(notation, isIgnored);
}

void BudgetedDomParser::CountDeclaration()
{
    if (++declarations > XmlDocument::kMaxDeclarations)
        throw std::runtime_error(
            Refusal("has more than ", XmlDocument::kMaxDeclarations, " entity and notation declarations"));
}

}}}} // namespace Orvelin::API::Plant::Loader
