#pragma once
// The parse of one load's document, handed on from the format checks to the reader. Each XML
// format's check parses the document whole (a broken document fails its check), and so does the
// reader: alone, a LIPF document would be parsed by the COLLADA check, the LIPF check and the LIPF
// reader. While a share lives, ParsesWithRoot keeps the document it parsed here, and the next
// check and the reader (an XmlDocument made of the same bytes) take it instead of parsing again.
// No toolkit header: the dispatcher opens one around every load.
#include <memory>
#include <vector>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

class XmlDocument;
class XmlPlatform;

class XmlDocumentShare
{
public:
    // Becomes the active share of this thread until it ends; shares nest.
    XmlDocumentShare();
    ~XmlDocumentShare();
    XmlDocumentShare(const XmlDocumentShare&) = delete;
    XmlDocumentShare& operator=(const XmlDocumentShare&) = delete;

    // The innermost live share of this thread, or null.
    static XmlDocumentShare* Active();

    // Keeps document in place of the one kept before, and the toolkit started as long as it does.
    void Keep(std::unique_ptr<XmlDocument> document);
    // The kept document when it is the parse of exactly these bytes; it leaves the share.
    std::unique_ptr<XmlDocument> Take(const std::vector<unsigned char>& bytes);
    // The kept document, or null.
    const XmlDocument* Kept() const { return kept.get(); }

private:
    XmlDocumentShare* const outer;
    std::unique_ptr<XmlPlatform> platform; // declared first: it ends after the document
    std::unique_ptr<XmlDocument> kept;
};

}}}} // namespace Orvelin::API::Plant::Loader
