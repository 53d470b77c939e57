#pragma once
#include <xercesc/dom/DOM.hpp>
#include <xercesc/parsers/AbstractDOMParser.hpp>
#include <xercesc/util/SecurityManager.hpp>

#include <loki/Singleton.h>

#include <exception>

namespace Orvelin { namespace Base { namespace Misc {

// Counted handle to a DOM object of the XML library; the last handle releases the object.
template <class T>
class DomHandle
{
public:
    explicit DomHandle(T* object) : object(object), count(new long(1)) {}
    DomHandle(const DomHandle& other) : object(other.object), count(other.count) { ++*count; }
    DomHandle& operator=(const DomHandle& other)
    {
        ++*other.count;  // first, so that assigning a handle to itself keeps the object
        Drop();
        object = other.object;
        count = other.count;
        return *this;
    }
    ~DomHandle() { Drop(); }

    T* Get() const { return object; }
    T* operator->() const { return object; }
    T& operator*() const { return *object; }

private:
    void Drop()
    {
        if (--*count == 0) {
            if (object)
                object->release();
            delete count;
        }
    }

    T* object;
    long* count;
};

// Entity references a hardened parser expands per document before it gives up.
constexpr unsigned kXmlEntityExpansionLimit = 2000;

// The settings of every parser that reads XML from outside: no validation, no namespaces, no
// schema, no external DTD, no entity resolved outside the document, and the internal subset's
// entity expansion limited to kXmlEntityExpansionLimit through security, which must outlive the
// parser.
void HardenParser(xercesc::AbstractDOMParser& parser, xercesc::SecurityManager& security);

// Owner of the process-wide start-up and shut-down of the XML library, and the place that
// hands out its "Core" DOM implementation, documents, parsers and writers.
class XercesImpl
{
public:
    class ExceptionImplementationNotSupported : public std::exception
    {
    public:
        const char* what() const noexcept override { return "ExceptionImplementationNotSupported"; }
    };

    XercesImpl();
    ~XercesImpl();
    XercesImpl(const XercesImpl&) = delete;
    XercesImpl& operator=(const XercesImpl&) = delete;

    xercesc::DOMImplementation* GetImplementation() const;
    // namespaceUri may be null: the root element then has no namespace.
    DomHandle<xercesc::DOMDocument> CreateDocument(const XMLCh* namespaceUri, const XMLCh* qualifiedName,
                                                   xercesc::DOMDocumentType* documentType) const;
    // A parser hardened as HardenParser does. A fatal error ends the parse; the library then hands
    // out the part of the document read before it.
    DomHandle<xercesc::DOMLSParser> CreateBuilder() const;
    DomHandle<xercesc::DOMLSSerializer> CreateWriter() const;

private:
    // Shared by the parsers handed out, which this instance outlives.
    mutable xercesc::SecurityManager security;
};

// Destroyed as late as possible at exit, after every other longevity-managed service.
inline unsigned int GetLongevity(XercesImpl*) { return 0x7FFFFFFF; }

typedef Loki::SingletonHolder<XercesImpl, Loki::CreateUsingNew, Loki::SingletonWithLongevity,
                              Loki::SingleThreaded> Xerces;

}}} // namespace Orvelin::Base::Misc
