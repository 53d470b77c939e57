#pragma once
// XML document access for the XML-based model readers: texts in both the parser's UTF-16 form and
// UTF-8, child lookup by exact name, attribute and text reading, and one hardened way to parse a
// whole model file into a DOM. Every call that touches the toolkit needs a live XmlPlatform.
#include "assets/XercesImpl.h"

#include <xercesc/dom/DOM.hpp>

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace Orvelin { namespace API {
namespace Assets { class File; }
namespace Plant { namespace Loader {

// A text held twice, as UTF-8 and as the parser's UTF-16; both buffers belong to the object.
// Throws the toolkit's TranscodingException for text that is not valid in its source encoding.
class DualString
{
public:
    explicit DualString(const XMLCh* utf16);
    explicit DualString(const char* utf8);
    virtual ~DualString();
    DualString(const DualString&) = delete;
    DualString& operator=(const DualString&) = delete;

    const char* Narrow() const { return narrow; }
    const XMLCh* Utf16() const { return utf16; }

private:
    char* narrow;
    XMLCh* utf16;
};

std::ostream& operator<<(std::ostream& out, const DualString& text);

// Exact, case-sensitive comparison of a toolkit text (null counts as no match) with a literal.
bool TextEquals(const XMLCh* text, const char* literal);

// Whether node is an element named exactly name. A processing instruction's target is its node
// name too: "<?mesh x?>" is no "mesh", nor is a comment or a text anything but itself.
bool IsElement(const xercesc::DOMNode* node, const char* name);

// The direct child elements of a node in document order, only those named name where one is given
// (the text, comments and processing instructions between them are passed over):
//     for (const DOMNode* input : ChildElements(primitive, "input")) ...
// Every element lookup of the readers goes through here or IsElement.
class ChildElements
{
public:
    class Iterator
    {
    public:
        Iterator(const xercesc::DOMNode* at, const char* name) : at(at), name(name) {}
        const xercesc::DOMNode* operator*() const { return at; }
        Iterator& operator++();
        bool operator!=(const Iterator& other) const { return at != other.at; }

    private:
        const xercesc::DOMNode* at; // null past the last
        const char* name;
    };

    explicit ChildElements(const xercesc::DOMNode* node, const char* name = nullptr) : node(node), name(name) {}
    Iterator begin() const;
    Iterator end() const { return Iterator(nullptr, name); }

private:
    const xercesc::DOMNode* node;
    const char* name;
};

// The first direct child element named exactly name, or null.
const xercesc::DOMNode* FindChild(const xercesc::DOMNode* node, const char* name);

// Every direct child element named exactly name, in document order.
std::vector<const xercesc::DOMNode*> FindChildren(const xercesc::DOMNode* node, const char* name);

// The value of the named attribute in value; false when the node has no attribute map or no such
// attribute (an absent value, unlike an empty one).
bool GetAttribute(const xercesc::DOMNode* node, const char* name, std::string& value);

// The node after node in document order inside root's subtree (its first child, else the next
// sibling of it or of its nearest ancestor below root), or null past the subtree's last node. A
// walk by it needs no recursion, which documents nested deep would exhaust.
const xercesc::DOMNode* NextInSubtree(const xercesc::DOMNode* node, const xercesc::DOMNode* root);

// The text of a text or CDATA node, or of the text and CDATA nodes below any other node in
// document order (inside entity references too), in UTF-8: an element's text content as the DOM
// defines it, without what comments and processing instructions hold. Walks the subtree without
// recursion.
std::string GetText(const xercesc::DOMNode* node);

// True when the file starts with "<?xml" in UTF-8, after a UTF-8 byte-order mark, or in UTF-16
// of either byte order with or without its byte-order mark. Reads at most 12 bytes at the current
// position, then leaves the file at position 0.
bool HasXmlDeclaration(Assets::File& file);

// True when the first markup of the file, after an optional byte-order mark, white space and
// comments, is the start tag of an element named rootName: a document without an XML declaration,
// which XML allows. UTF-8 with or without its mark, and UTF-16 of either byte order after its mark
// (without a declaration nothing else tells UTF-16). Reads the file in blocks as far as that
// markup, and no further, then leaves the file at position 0.
bool StartsWithRootElement(Assets::File& file, const char* rootName);

// Starts the XML toolkit for one parse and stops it again; the toolkit counts nested starts.
// A failing start is reported on standard error as "XML toolkit initialization error: " and the
// toolkit's message, and Started() answers false; a failing stop is reported with stopErrorPrefix.
// Neither throws.
class XmlPlatform
{
public:
    explicit XmlPlatform(const char* stopErrorPrefix);
    ~XmlPlatform();
    XmlPlatform(const XmlPlatform&) = delete;
    XmlPlatform& operator=(const XmlPlatform&) = delete;

    bool Started() const { return started; }

private:
    const char* stopErrorPrefix;
    bool started;
};

class BudgetedDomParser;

// A whole model file parsed into a DOM with the one parser setup every reader uses: no validation,
// no namespaces, no schema, no external DTD, no external entities, entity expansion limited, and
// the document held to the budgets below. The document and the file's bytes live as long as this
// object.
class XmlDocument
{
public:
    // Deeper documents are refused: readers and the toolkit's text functions walk them.
    static constexpr unsigned kMaxDepth = 100000;
    // Entity references the toolkit expands per document before it gives up; nested references
    // count too.
    static constexpr unsigned kEntityExpansionLimit = Base::Misc::kXmlEntityExpansionLimit;
    // Characters of one internal entity's replacement text. Every expansion reads one, so all
    // expansions of a document together read at most kEntityExpansionLimit times this:
    // 8,192,000 characters. Entities of real documents stand for a character or a phrase.
    static constexpr unsigned kMaxEntityLength = 4096;
    // The toolkit keeps every element, attribute, entity and notation name in one table of 257
    // chains that never grows, and looks each name up there again for every element and attribute
    // it builds; an element's attributes go in a list it searches for each one added. The budgets
    // keep both short, so that even names chosen to share one chain cost a few times what spread
    // ones do. The COLLADA 1.4 and 1.5 schemas name a few hundred elements and a few dozen
    // attributes, an element carries a handful, LIPF uses a few dozen names, exporters' extra
    // techniques add tens more, and a document type with entities declares a few hundred.
    static constexpr unsigned kMaxElementNames = 2048;
    static constexpr unsigned kMaxAttributeNames = 512;
    static constexpr unsigned kMaxAttributesPerElement = 256;
    static constexpr unsigned kMaxDeclarations = 512; // entities and notations of the document type
    // Default attribute values of the document type are built without the document spelling them
    // out: the toolkit builds an element's defaults anew at every attribute list declared for it
    // (one that only declares its attributes again too), and copies them into every element of the
    // name. Each attribute so built costs it about 30,000 instructions (three copies, each
    // type-checked at every step), what four empty elements of the document cost: the attributes
    // built count up to 64 elements' worth of the 256 an element may carry, which costs about what
    // loading a small document does. Model documents declare no defaults; a document type that
    // declares an element's attributes in one list builds each default once there and once in each
    // element of the name. The characters of the values built count as much as all entity
    // expansions may read (kEntityExpansionLimit x kMaxEntityLength).
    static constexpr std::size_t kMaxDefaultAttributes = 64 * std::size_t(kMaxAttributesPerElement);
    static constexpr std::size_t kMaxDefaultCharacters = std::size_t(kEntityExpansionLimit) * kMaxEntityLength;
    // Bytes the parser may allocate over one parse. The toolkit takes 160 KiB for each entity it
    // expands (2,000 of them: 320 MiB), and up to 64 bytes for each byte of the densest markup
    // (a bare "<a/>" is a 255-byte element): the base and twice that rate. Parameter entities,
    // which the toolkit expands without counting, end here.
    static constexpr std::size_t kParserMemoryBase = std::size_t(512) << 20;
    static constexpr std::size_t kParserMemoryPerByte = 128;

    // Reads File::GetLength bytes from the current position and parses them, or, inside an
    // XmlDocumentShare that holds a parse of the same bytes, takes that one. A document that is
    // not well-formed, and every other parse error, passes as the toolkit's exception (see
    // RethrowXmlError); a document nested deeper than kMaxDepth throws std::runtime_error
    // "XML document nested too deeply", one past another budget std::runtime_error
    // "XML document ..." naming the budget.
    explicit XmlDocument(Assets::File& file);
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // The document, or null when the parser produced none.
    xercesc::DOMDocument* GetDocument() const;
    // The root element, or null.
    xercesc::DOMElement* GetRoot() const;
    // Whether this is the parse of exactly these bytes.
    bool IsParseOf(const std::vector<XMLByte>& other) const { return bytes == other; }

private:
    void Parse();

    std::vector<XMLByte> bytes;
    std::unique_ptr<BudgetedDomParser> parser;
};

// Element nesting depth of the tree under root (an element without child elements is 1); stops
// counting at limit.
std::size_t NestingDepth(const xercesc::DOMNode* root, std::size_t limit);

// Call inside a catch block: rethrows the exception being handled, the toolkit's XML and SAX
// parse errors as std::runtime_error parsePrefix + message, its DOM errors as domPrefix + message,
// its OutOfMemoryException as parsePrefix + "out of memory" and anything else it throws as
// parsePrefix + "unexpected XML toolkit error"; standard exceptions pass unchanged.
[[noreturn]] void RethrowXmlError(const char* parsePrefix, const char* domPrefix);

// The signature test of the XML formats: an XML declaration in one of the encodings
// HasXmlDeclaration knows, then ParsesWithRoot.
bool IsXmlFileWithRoot(Assets::File& file, const char* rootName);

// Whether the file, read from position 0, parses into a document whose root element is named
// rootName. Leaves the file at 0; parse errors become std::runtime_error "Error parsing file: ..."
// as RethrowXmlError gives them. Inside an XmlDocumentShare the document parsed is kept there for
// the next check and the reader (and a document kept of the same bytes is not parsed again).
bool ParsesWithRoot(Assets::File& file, const char* rootName);

}}}} // namespace Orvelin::API::Plant::Loader
