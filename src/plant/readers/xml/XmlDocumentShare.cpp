#include "plant/readers/xml/XmlDocumentShare.h"

#include "plant/readers/xml/XmlDocument.h"

#include <cassert>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

namespace {

thread_local XmlDocumentShare* active = nullptr;

} // namespace

XmlDocumentShare::XmlDocumentShare() : outer(active)
{
    active = this;
}

XmlDocumentShare::~XmlDocumentShare()
{
    assert(active == this);
    active = outer;
    kept.reset();
}

XmlDocumentShare* XmlDocumentShare::Active()
{
    return active;
}

void XmlDocumentShare::Keep(std::unique_ptr<XmlDocument> document)
{
    // The document's memory belongs to the toolkit, which must stay up after the platform of the
    // check that parsed it has stopped.
    if (!platform)
        platform = std::make_unique<XmlPlatform>("XML toolkit teardown error: ");
    if (platform->Started())
        kept = std::move(document);
}

std::unique_ptr<XmlDocument> XmlDocumentShare::Take(const std::vector<unsigned char>& bytes)
{
    if (kept && kept->IsParseOf(bytes))
        return std::move(kept);
    return nullptr;
}

}}}} // namespace Orvelin::API::Plant::Loader
