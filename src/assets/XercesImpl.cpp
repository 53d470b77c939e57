/*
 * Starts the XML library when the instance is built and shuts it down when it is destroyed.
 * Between the two, it hands out the "Core" DOM implementation's documents, parsers and writers,
 * each wrapped in a DomHandle that releases it. Every parser from CreateBuilder is hardened with
 * the one SecurityManager member, which the parsers share.
 */
#include "assets/XercesImpl.h"

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

namespace Orvelin { namespace Base { namespace Misc {

using namespace xercesc;

void HardenParser(AbstractDOMParser& parser, SecurityManager& security)
{
    parser.setValidationScheme(AbstractDOMParser::Val_Never);
    parser.setDoNamespaces(false);
    parser.setDoSchema(false);
    parser.setLoadExternalDTD(false);
    parser.setDisableDefaultEntityResolution(true);
    // The parser keeps only a pointer to security, so the limit set here is the one every parser
    // hardened with this manager reads.
    security.setEntityExpansionLimit(kXmlEntityExpansionLimit);
    parser.setSecurityManager(&security);
}

// Initialize must come before any other library call; Terminate ends every object the library
// handed out.
XercesImpl::XercesImpl() { XMLPlatformUtils::Initialize(); }
XercesImpl::~XercesImpl() { XMLPlatformUtils::Terminate(); }

DOMImplementation* XercesImpl::GetImplementation() const
{
    // The feature name as a zero-terminated XMLCh array, built from character constants without a
    // transcoding call.
    static const XMLCh core[] = { chLatin_C, chLatin_o, chLatin_r, chLatin_e, chNull };
    DOMImplementation* implementation = DOMImplementationRegistry::getDOMImplementation(core);
    // The registry returns null when no implementation offers the feature.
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
    DomHandle<DOMLSParser> parser(GetImplementation()->createLSParser(DOMImplementationLS::MODE_SYNCHRONOUS, nullptr,
                                                                      XMLPlatformUtils::fgMemoryManager));
    // The library's parser is a DOM parser underneath, with the same settings as the readers'.
    AbstractDOMParser* dom = dynamic_cast<AbstractDOMParser*>(parser.Get());
    if (!dom)
        throw ExceptionImplementationNotSupported();
    // security is mutable so that this const method can attach it.
    HardenParser(*dom, security);
    return parser;
}

DomHandle<DOMLSSerializer> XercesImpl::CreateWriter() const
{
    return DomHandle<DOMLSSerializer>(GetImplementation()->createLSSerializer(XMLPlatformUtils::fgMemoryManager));
}

}}} // namespace Orvelin::Base::Misc
