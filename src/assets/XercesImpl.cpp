#include "assets/XercesImpl.h"

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

namespace Orvelin { namespace Base { namespace Misc {

using namespace xercesc;

XercesImpl::XercesImpl() { XMLPlatformUtils::Initialize(); }
XercesImpl::~XercesImpl() { XMLPlatformUtils::Terminate(); }

DOMImplementation* XercesImpl::GetImplementation() const
{
    static const XMLCh core[] = { chLatin_C, chLatin_o, chLatin_r, chLatin_e, chNull };
    DOMImplementation* implementation = DOMImplementationRegistry::getDOMImplementation(core);
    if (!implementation)
        throw ExceptionImplementationNotSupported();
    return implementation;
}

DomHandle<DOMDocument> XercesImpl::CreateDocument(const XMLCh* namespaceUri, const XMLCh* qualifiedName,
                                                  DOMDocumentType* documentType) const
{
    return DomHandle<DOMDocument>(GetImplementation()->createDocument(namespaceUri, qualifiedName, documentType,
                                                                      XMLPlatformUtils::fgMemoryManager));
}

DomHandle<DOMLSParser> XercesImpl::CreateBuilder() const
{
    return DomHandle<DOMLSParser>(GetImplementation()->createLSParser(DOMImplementationLS::MODE_SYNCHRONOUS, nullptr,
                                                                      XMLPlatformUtils::fgMemoryManager));
}

DomHandle<DOMLSSerializer> XercesImpl::CreateWriter() const
{
    return DomHandle<DOMLSSerializer>(GetImplementation()->createLSSerializer(XMLPlatformUtils::fgMemoryManager));
}

}}} // namespace Orvelin::Base::Misc
