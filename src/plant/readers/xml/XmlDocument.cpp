/*
 * Wraps the XML toolkit for the model readers: it converts texts between UTF-16 and UTF-8, finds
 * child elements and attributes, and checks a file's first bytes or first markup before any parse.
 * XmlDocument reads the whole file into memory and parses it with a BudgetedDomParser, unless the
 * thread's active XmlDocumentShare holds a parse of identical bytes. ParsesWithRoot starts the
 * toolkit with an XmlPlatform, builds a document, checks the root's name and hands the document to
 * the share; RethrowXmlError turns toolkit exceptions into std::runtime_error. The checks seek the
 * file back to 0 so the next check or reader starts at the first byte.
 */
#include "plant/readers/xml/XmlDocument.h"

#include "assets/File.h"
#include "assets/XercesImpl.h"
#include "plant/readers/xml/BudgetedDomParser.h"
#include "plant/readers/xml/XmlDocumentShare.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/SAXException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

using namespace xercesc;
using namespace std::string_view_literals;

namespace {

// Narrow texts are UTF-8 whatever the process locale is.
const char* const narrowEncoding = "UTF-8";

char* ToNarrow(const XMLCh* text)
{
    TranscodeToStr utf8(text, narrowEncoding);
    // adopt takes the buffer away from the transcoder, so it outlives the local object and the
    // caller owns it.
    return reinterpret_cast<char*>(utf8.adopt());
}

XMLCh* FromNarrow(const char* text)
{
    // strlen stops at the first zero byte, so text must be zero-terminated.
    TranscodeFromStr utf16(reinterpret_cast<const XMLByte*>(text), std::strlen(text), narrowEncoding);
    return utf16.adopt();
}

std::string Message(const char* prefix, const XMLCh* message)
{
    std::ostringstream text;
    // A null message becomes empty, so the result is the prefix alone.
    text << prefix << DualString(message ? message : u"") << std::flush;
    return text.str();
}

// The code units of a file from its start, read in blocks: UTF-8 bytes, or UTF-16 units after a
// UTF-16 byte-order mark. A UTF-8 byte-order mark is passed over.
class CodeUnits
{
public:
    // Reads up to three bytes to find a byte-order mark. After a UTF-16 mark the reader stays past
    // its two bytes, and after a full UTF-8 mark it stays past all three. Anything else restarts
    // at byte 0, so those bytes are read as content: a file starting with "<a" matches no mark and
    // is read from '<'.
    explicit CodeUnits(Assets::File& file) : file(file), length(file.GetLength())
    {
        unsigned char c0 = 0, c1 = 0, c2 = 0;
        // Byte(c1) runs only when Byte(c0) succeeded; a one-byte file leaves two false and reaches
        // Restart.
        const bool two = Byte(c0) && Byte(c1);
        if (two && c0 == 0xFF && c1 == 0xFE)
            unitSize = 2, bigEndian = false;
        else if (two && c0 == 0xFE && c1 == 0xFF)
            unitSize = 2, bigEndian = true;
        else if (!(two && c0 == 0xEF && c1 == 0xBB && Byte(c2) && c2 == 0xBF))
            Restart();
    }

    // The next unit; false at the end of the file.
    bool Next(char16_t& unit)
    {
        unsigned char first = 0, second = 0;
        if (!Byte(first))
            return false;
        if (unitSize == 1)
        {
            unit = first;
            return true;
        }
        // An odd trailing byte in UTF-16 ends the stream as if the file ended there.
        if (!Byte(second))
            return false;
        // Joins the two bytes in the order the mark gave: bytes 0x00 0x3C make '<' big-endian, and
        // 0x3C 0x00 make '<' little-endian.
        unit = static_cast<char16_t>(bigEndian ? first << 8 | second : second << 8 | first);
        return true;
    }

private:
    // Drops the buffered block, so the next Byte reads again from the file's first byte.
    void Restart() { position = 0, filled = 0, next = 0; }

    bool Byte(unsigned char& byte)
    {
        // When the block is used up, it refills with at most 4096 bytes and moves position past
        // them. A 5000-byte file fills 4096 bytes and then 904.
        if (next == filled)
        {
            if (position == length)
                return false;
            filled = std::min<unsigned>(length - position, sizeof block);
            file.Read(position, block, filled);
            position += filled;
            next = 0;
        }
        byte = block[next++];
        return true;
    }

    Assets::File& file;
    const unsigned length;
    unsigned position = 0; // of the byte after the block
    unsigned char block[4096];
    unsigned filled = 0, next = 0;
    unsigned unitSize = 1;
    bool bigEndian = false;
};

bool IsXmlSpace(char16_t unit)
{
    // The four white-space characters XML allows between markup.
    return unit == ' ' || unit == '\t' || unit == '\r' || unit == '\n';
}

// Passes over the rest of a comment whose "<!--" has been read.
bool SkipComment(CodeUnits& units)
{
    // Counts the run of '-' just before each unit, so "--->" also closes the comment. Input that
    // ends inside the comment gives false.
    int dashes = 0;
    for (char16_t unit; units.Next(unit);)
    {
        if (unit == '>' && dashes >= 2)
            return true;
        dashes = unit == '-' ? dashes + 1 : 0;
    }
    return false;
}

bool StartsWithRootElement(CodeUnits& units, const char* rootName)
{
    char16_t unit = 0;
    for (;;)
    {
        if (!units.Next(unit))
            return false;
        // Leading white space is skipped; the first other unit must be '<'. A following '!' means
        // a comment, and any other unit begins the name.
        if (IsXmlSpace(unit))
            continue;
        if (unit != '<' || !units.Next(unit))
            return false;
        if (unit != '!')
            break;
        char16_t dash1 = 0, dash2 = 0;
        // Only "<!--" is passed over, so a "<!DOCTYPE" fails here; a "<?" instruction reaches the
        // name check and fails there.
        if (!units.Next(dash1) || !units.Next(dash2) || dash1 != '-' || dash2 != '-' || !SkipComment(units))
            return false;
    }
    // unit holds the first character of the name.
    for (const char* c = rootName; *c; ++c)
    {
        // Compares rootName byte by byte with the units after '<'. With rootName "COLLADA", the
        // text "<COLLADAX" gets through this loop and fails at the end check below.
        if (unit != static_cast<unsigned char>(*c))
            return false;
        if (!units.Next(unit))
            return false;
    }
    // The name must end here, before white space, '>' or the '/' of an empty tag, so a longer name
    // that starts with rootName is refused.
    return IsXmlSpace(unit) || unit == '>' || unit == '/';
}

// Around a failed start or stop the toolkit cannot transcode; its messages are plain ASCII.
void ReportWithoutToolkit(const char* prefix, const XMLCh* message)
{
    std::cerr << prefix;
    // Writes each UTF-16 unit as one char, with non-ASCII units as '?', so no transcoder is
    // needed. A null message prints the prefix alone.
    for (const XMLCh* c = message; c && *c; ++c)
        std::cerr << static_cast<char>(*c < 0x80 ? *c : '?');
    std::cerr << '\n';
}

} // namespace

DualString::DualString(const XMLCh* text) : narrow(ToNarrow(text)), utf16(nullptr)
{
    utf16 = XMLString::replicate(text);
}

// If the UTF-16 conversion throws, the narrow copy made first is released before the rethrow,
// because no destructor runs for a constructor that throws.
DualString::DualString(const char* text) : narrow(XMLString::replicate(text)), utf16(nullptr)
{
    try
    {
        utf16 = FromNarrow(text);
    }
    catch (...)
    {
        XMLString::release(&narrow);
        throw;
    }
}

DualString::~DualString()
{
    // release frees each buffer and sets the pointer to null.
    XMLString::release(&narrow);
    XMLString::release(&utf16);
}

std::ostream& operator<<(std::ostream& out, const DualString& text)
{
    return out << text.Narrow();
}

bool TextEquals(const XMLCh* text, const char* literal)
{
    if (!text)
        return false;
    // Element and attribute names are ASCII literals: compare code units without transcoding
    // (the same answer, as UTF-8 and UTF-16 map one to one).
    const unsigned char* l = reinterpret_cast<const unsigned char*>(literal);
    // Compares the literal's ASCII prefix unit by unit. For text "mesh" and literal "mesh" the
    // loop reaches the literal's end, and the text must end there too. A text that is shorter
    // fails on its zero unit. At the first literal byte of 0x80 or more, the rest of the text is
    // transcoded and compared as UTF-8 with the rest of the literal.
    for (; *l && *l < 0x80; ++l, ++text)
        if (*text != *l)
            return false;
    if (!*l)
        return *text == 0;
    return std::strcmp(DualString(text).Narrow(), reinterpret_cast<const char*>(l)) == 0;
}

bool IsElement(const DOMNode* node, const char* name)
{
    // Checks the node type first, so a processing instruction whose target matches the name is
    // refused.
    return node->getNodeType() == DOMNode::ELEMENT_NODE && TextEquals(node->getNodeName(), name);
}

namespace {

// node, else the first sibling after it that is an element of the name (any element without one).
const DOMNode* ElementFrom(const DOMNode* node, const char* name)
{
    // A null name accepts any element. The search starts at node itself, so callers pass a first
    // child or a next sibling.
    for (; node; node = node->getNextSibling())
        if (node->getNodeType() == DOMNode::ELEMENT_NODE && (!name || TextEquals(node->getNodeName(), name)))
            return node;
    return nullptr;
}

} // namespace

ChildElements::Iterator& ChildElements::Iterator::operator++()
{
    // at must not be null: incrementing end would dereference null.
    at = ElementFrom(at->getNextSibling(), name);
    return *this;
}

ChildElements::Iterator ChildElements::begin() const
{
    return Iterator(ElementFrom(node->getFirstChild(), name), name);
}

const DOMNode* FindChild(const DOMNode* node, const char* name)
{
    // When nothing matches, begin holds null, and null is returned.
    return *ChildElements(node, name).begin();
}

std::vector<const DOMNode*> FindChildren(const DOMNode* node, const char* name)
{
    std::vector<const DOMNode*> children;
    for (const DOMNode* child : ChildElements(node, name))
        children.push_back(child);
    return children;
}

bool GetAttribute(const DOMNode* node, const char* name, std::string& value)
{
    const DOMNamedNodeMap* attributes = node->getAttributes();
    // Only elements carry an attribute map; other node types give null here and the call answers
    // false.
    if (!attributes)
        return false;
    // The name is transcoded to UTF-16 because getNamedItem takes toolkit text.
    const DualString key(name);
    const DOMNode* attribute = attributes->getNamedItem(key.Utf16());
    if (!attribute)
        return false;
    value = DualString(attribute->getNodeValue()).Narrow();
    return true;
}

const DOMNode* NextInSubtree(const DOMNode* node, const DOMNode* root)
{
    // Descends first. Otherwise it climbs toward root and takes the first next sibling it meets,
    // and the climb stops at root, so root's own siblings are never visited. In root(a(b), c), the
    // node after b is c.
    if (const DOMNode* child = node->getFirstChild())
        return child;
    for (; node != root; node = node->getParentNode())
        if (const DOMNode* sibling = node->getNextSibling())
            return sibling;
    return nullptr;
}

std::string GetText(const DOMNode* node)
{
    const auto isText = [](const DOMNode* n) {
        const DOMNode::NodeType type = n->getNodeType();
        return type == DOMNode::TEXT_NODE || type == DOMNode::CDATA_SECTION_NODE;
    };
    if (isText(node))
        return DualString(node->getNodeValue()).Narrow();
    std::string text;
    // Comments and processing instructions in the subtree are visited but add nothing.
    for (const DOMNode* current = node->getFirstChild(); current; current = NextInSubtree(current, node))
        if (isText(current))
            text += DualString(current->getNodeValue()).Narrow();
    return text;
}

bool HasXmlDeclaration(Assets::File& file)
{
    // "<?xml" in each encoding a reader takes without being told: UTF-8 with or without its
    // byte-order mark, UTF-16 in either byte order with or without its mark (the toolkit tells the
    // encoding from these same bytes). The longest spelling bounds what is read.
    static constexpr std::string_view starts[] = {
        "<?xml"sv,
        "\xEF\xBB\xBF<?xml"sv,
        "\xFF\xFE<\0?\0x\0m\0l\0"sv,
        "<\0?\0x\0m\0l\0"sv,
        "\xFE\xFF\0<\0?\0x\0m\0l"sv,
        "\0<\0?\0x\0m\0l"sv,
    };
    constexpr std::size_t longest = 2 + 5 * 2; // a UTF-16 mark and five UTF-16 units
    unsigned char bytes[longest];
    // A file shorter than the five bytes of "<?xml" can match no spelling.
    const std::size_t size = std::min<std::size_t>(file.GetLength(), longest);
    if (size < starts[0].size())
        return false;
    file.Read(bytes, static_cast<unsigned>(size));
    file.Seek(0);
    const std::string_view start(reinterpret_cast<const char*>(bytes), size);
    // substr clips to the bytes read, so a spelling longer than a short file compares unequal.
    for (const std::string_view declaration : starts)
        if (start.substr(0, declaration.size()) == declaration)
            return true;
    return false;
}

bool StartsWithRootElement(Assets::File& file, const char* rootName)
{
    // The scan starts at the file's first byte, whatever the file position. Seek(0) afterwards
    // leaves the file at its start for the parse.
    CodeUnits units(file);
    const bool starts = StartsWithRootElement(units, rootName);
    file.Seek(0);
    return starts;
}

XmlPlatform::XmlPlatform(const char* stopErrorPrefix) : stopErrorPrefix(stopErrorPrefix), started(false)
{
    try
    {
        XMLPlatformUtils::Initialize();
        // started is set only after Initialize returns, so the destructor stops the toolkit only
        // after a start that succeeded.
        started = true;
    }
    catch (const XMLException& error)
    {
        ReportWithoutToolkit("XML toolkit initialization error: ", error.getMessage());
    }
    catch (const OutOfMemoryException&)
    {
        ReportWithoutToolkit("XML toolkit initialization error: ", u"out of memory");
    }
}

XmlPlatform::~XmlPlatform()
{
    if (!started)
        return;
    try
    {
        XMLPlatformUtils::Terminate();
    }
    catch (const XMLException& error)
    {
        ReportWithoutToolkit(stopErrorPrefix, error.getMessage());
    }
    catch (...)
    {
        // A destructor that throws ends the process.
        ReportWithoutToolkit(stopErrorPrefix, u"unexpected XML toolkit error");
    }
}

XmlDocument::XmlDocument(Assets::File& file) : bytes(file.GetLength())
{
    // The whole file is read first, because a share hands over a kept document only when its bytes
    // equal these. An empty file skips the read and parses zero bytes.
    if (!bytes.empty())
        file.Read(bytes.data(), static_cast<unsigned>(bytes.size()));
    XmlDocumentShare* const share = XmlDocumentShare::Active();
    if (std::unique_ptr<XmlDocument> kept = share ? share->Take(bytes) : nullptr)
        parser = std::move(kept->parser);
    else
        Parse();
}

void XmlDocument::Parse()
{
    parser = std::make_unique<BudgetedDomParser>();
    // The false leaves ownership of the buffer with bytes, which lives as long as this object.
    const MemBufInputSource source(bytes.data(), bytes.size(), "daeFile", false);
    parser->Parse(source, bytes.size());

    const DOMElement* root = GetRoot();
    // NestingDepth stops counting at kMaxDepth + 1, so a document deeper than the limit is refused
    // without walking all of it.
    if (root && NestingDepth(root, kMaxDepth + 1) > kMaxDepth)
        throw std::runtime_error("XML document nested too deeply");
}

XmlDocument::~XmlDocument() = default;

DOMDocument* XmlDocument::GetDocument() const
{
    // Requires parser to be set, by Parse or taken from a shared document.
    return parser->getDocument();
}

DOMElement* XmlDocument::GetRoot() const
{
    const DOMDocument* document = GetDocument();
    return document ? document->getDocumentElement() : nullptr;
}

std::size_t NestingDepth(const DOMNode* root, std::size_t limit)
{
    // Walks depth first without recursion. depth counts levels of every node type, but deepest
    // grows only at elements. In root(a(text)), the text gives depth 3 but is no element, so the
    // result is 2.
    std::size_t depth = 1;
    std::size_t deepest = 1;
    const DOMNode* current = root;
    for (;;)
    {
        if (current->getFirstChild())
        {
            current = current->getFirstChild();
            ++depth;
            if (depth > deepest && current->getNodeType() == DOMNode::ELEMENT_NODE)
                deepest = depth;
            if (deepest >= limit)
                return deepest;
            continue;
        }
        // Climbs while the node has no next sibling and stops at root, so root's siblings are
        // never walked. root must be non-null.
        while (current != root && !current->getNextSibling())
        {
            current = current->getParentNode();
            --depth;
        }
        if (current == root)
            return deepest;
        current = current->getNextSibling();
    }
}

void RethrowXmlError(const char* parsePrefix, const char* domPrefix)
{
    try
    {
        // Rethrows the exception being handled; a call outside a catch block would call
        // std::terminate.
        throw;
    }
    catch (const XMLException& error)
    {
        throw std::runtime_error(Message(parsePrefix, error.getMessage()));
    }
    catch (const SAXException& error)
    {
        // A malformed document: the parser reports it this way when no error handler is set.
        throw std::runtime_error(Message(parsePrefix, error.getMessage()));
    }
    catch (const DOMException& error)
    {
        throw std::runtime_error(Message(domPrefix, error.getMessage()));
    }
    catch (const OutOfMemoryException&)
    {
        // Not an XMLException: left alone it would pass every handler of standard exceptions and
        // end the process.
        throw std::runtime_error(std::string(parsePrefix) + "out of memory");
    }
    catch (const std::exception&)
    {
        // Standard exceptions, the parser's budget errors among them, pass unchanged.
        throw;
    }
    catch (...)
    {
        throw std::runtime_error(std::string(parsePrefix) + "unexpected XML toolkit error");
    }
}

bool IsXmlFileWithRoot(Assets::File& file, const char* rootName)
{
    // The cheap byte check runs first, and the full parse follows only for a file that starts with
    // a declaration.
    return HasXmlDeclaration(file) && ParsesWithRoot(file, rootName);
}

bool ParsesWithRoot(Assets::File& file, const char* rootName)
{
    // document lives inside the try block, so it is destroyed before platform stops the toolkit. A
    // document moved to the share stays alive under the share's own platform.
    const XmlPlatform platform("XML toolkit teardown error: ");
    if (!platform.Started())
        return false;
    try
    {
        auto document = std::make_unique<XmlDocument>(file);
        // Rewinds the file for the next check or the reader.
        file.Seek(0);
        const DOMNode* root = document->GetRoot();
        const bool named = root && TextEquals(root->getNodeName(), rootName);
        if (XmlDocumentShare* share = XmlDocumentShare::Active())
            share->Keep(std::move(document));
        return named;
    }
    catch (...)
    {
        // RethrowXmlError never returns, so no return is needed after it.
        RethrowXmlError("Error parsing file: ", "Encountered DOM Exception: ");
    }
}

}}}} // namespace Orvelin::API::Plant::Loader
