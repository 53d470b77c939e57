#pragma once
// The DOM parser behind XmlDocument: the toolkit's parser, hardened, with the document held to the
// readers' budgets while it is built. The toolkit keeps the names of a document's elements,
// attributes, entities and notations in one name table of fixed size, so every new name costs a
// walk through all the names before it, and the list of one element's attributes grows the same
// way: past the budgets a document is refused before the table sees the name. Declared default
// attribute values cost work the document does not spell out: the toolkit builds an element's
// defaults anew for every attribute list declared for it, and copies them into every element of
// that name; those attributes and their characters count against budgets of their own before the
// toolkit builds them. What the parser allocates over one parse is counted as well, so entity and
// parameter entity values cannot multiply a small document into gigabytes.
#include <xercesc/framework/MemoryManager.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/SecurityManager.hpp>

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

// The memory of every budgeted parser: one object for the process, since the toolkit's exceptions
// and DOM objects keep a pointer to the memory they came from and give their blocks back to it
// when they end, which may be after the parser that made them is gone. Allocations made while a
// ParseBudget lives on the same thread count against it.
class ParserMemory : public xercesc::MemoryManager
{
public:
    static ParserMemory& Instance();

    xercesc::MemoryManager* getExceptionMemoryManager() override;
    void* allocate(XMLSize_t size) override;
    void deallocate(void* block) override;

private:
    ParserMemory() = default;
};

// The bytes one parse may allocate, counted while this lives; past them an allocation throws the
// toolkit's OutOfMemoryException, the failure the toolkit is written to unwind from, and the
// budget remembers that it, not the system, refused.
class ParseBudget
{
public:
    explicit ParseBudget(std::size_t bytes);
    ~ParseBudget();
    ParseBudget(const ParseBudget&) = delete;
    ParseBudget& operator=(const ParseBudget&) = delete;

    // Counts an allocation of size bytes against the budget of this thread's parse, if any.
    static void Charge(std::size_t size);

    bool Exceeded() const { return exceeded; }
    std::size_t Bytes() const { return bytes; }

private:
    ParseBudget* const outer;
    const std::size_t bytes;
    std::size_t allocated = 0;
    bool exceeded = false;
};

// Distinct names seen so far; the first name past the budget throws std::runtime_error message.
class NameBudget
{
public:
    NameBudget(std::size_t limit, std::string message) : limit(limit), message(std::move(message)) {}
    void Add(const XMLCh* name);

private:
    // Ordered, so that no choice of names can make the lookups slow.
    std::set<std::u16string, std::less<>> names;
    const std::size_t limit;
    const std::string message;
};

// The security settings the parser points to: a base of BudgetedDomParser named first, so that
// they are made before the toolkit's parser and end after it.
struct ParserSecurity
{
    xercesc::SecurityManager security;
};

class BudgetedDomParser : private ParserSecurity, public xercesc::XercesDOMParser
{
public:
    // A parser hardened as Base::Misc::HardenParser does, that throws on the first fatal error.
    BudgetedDomParser();
    ~BudgetedDomParser() override;

    // Parses the document of documentBytes bytes. A budget passed throws std::runtime_error
    // "XML document ..." naming it; the toolkit's errors pass as they are.
    void Parse(const xercesc::InputSource& source, std::size_t documentBytes);

    void startElement(const xercesc::XMLElementDecl& element, unsigned int urlId, const XMLCh* prefix,
                      const xercesc::RefVectorOf<xercesc::XMLAttr>& attributes, XMLSize_t attributeCount,
                      bool isEmpty, bool isRoot) override;
    void startAttList(const xercesc::DTDElementDecl& element) override;
    void attDef(const xercesc::DTDElementDecl& element, const xercesc::DTDAttDef& attribute, bool ignoring) override;
    void endAttList(const xercesc::DTDElementDecl& element) override;
    void entityDecl(const xercesc::DTDEntityDecl& entity, bool isParameterEntity, bool isIgnored) override;
    void notationDecl(const xercesc::XMLNotationDecl& notation, bool isIgnored) override;

private:
    // What the document type declares for one element so far.
    struct Declared
    {
        std::size_t attributes = 0;
        std::size_t defaults = 0;          // attributes with a default value
        std::size_t defaultCharacters = 0; // of those values
    };

    void CountDeclaration();
    // Counts the defaults of an element that the toolkit is about to build.
    void BuildDefaults(const Declared& element);

    NameBudget elementNames;
    NameBudget attributeNames;
    std::size_t declarations = 0;
    std::map<const xercesc::XMLElementDecl*, Declared> declared;
    std::size_t defaultsBuilt = 0;
    std::size_t defaultCharactersBuilt = 0;
};

}}}} // namespace Orvelin::API::Plant::Loader
