/*
 * Tests DomHandle, a handle whose copies share one count and which calls release() on the object
 * when the last handle to it goes away. It also tests that the XercesImpl singleton creates
 * documents, serializers and parsers that work together. Counted stands in for a DOM object and
 * only counts its release calls.
 */
#include "assets/XercesImpl.h"

#include <gtest/gtest.h>

#include <xercesc/util/XMLString.hpp>

using Orvelin::Base::Misc::DomHandle;
using Orvelin::Base::Misc::Xerces;

namespace {

struct Counted
{
    int* releases;
    void release() { ++*releases; }
};

} // namespace

TEST(DomHandle, LastCopyReleasesTheObjectOnce)
{
    int releases = 0;
    Counted object{ &releases };
    {
        DomHandle<Counted> first(&object);
        {
            // second shares first's count, while third starts a separate count of its own on the
            // same object.
            DomHandle<Counted> second(first);
            DomHandle<Counted> third(&object);
            third = second;  // the replaced handle was the only one of its count: released
            EXPECT_EQ(releases, 1);
        }
        // Leaving the scope destroys second and third, but first still holds the shared count, so
        // nothing more is released.
        EXPECT_EQ(releases, 1);
        EXPECT_EQ(first.Get(), &object);
    }
    // first was the last handle of its count, so the object is released a second time.
    EXPECT_EQ(releases, 2);
}

TEST(XercesImpl, CreatesDocumentsWritersAndParsers)
{
    Orvelin::Base::Misc::XercesImpl& xml = Xerces::Instance();  // starts the library before transcoding
    (void)xml;
    XMLCh* root = xercesc::XMLString::transcode("MasterFile");
    DomHandle<xercesc::DOMDocument> document = Xerces::Instance().CreateDocument(nullptr, root, nullptr);
    // Memory from XMLString::transcode must be freed with XMLString::release; the document no
    // longer needs the buffer once created.
    xercesc::XMLString::release(&root);
    ASSERT_NE(document.Get(), nullptr);
    ASSERT_NE(document->getDocumentElement(), nullptr);
    // With no namespace passed to CreateDocument, the root element has no namespace URI.
    EXPECT_EQ(document->getDocumentElement()->getNamespaceURI(), nullptr);

    DomHandle<xercesc::DOMLSSerializer> writer = Xerces::Instance().CreateWriter();
    XMLCh* text = writer->writeToString(document.Get());
    char* narrow = xercesc::XMLString::transcode(text);
    // The empty root element must serialize as a self-closing tag.
    EXPECT_NE(std::string(narrow).find("<MasterFile/>"), std::string::npos);
    xercesc::XMLString::release(&narrow);
    xercesc::XMLString::release(&text);

    EXPECT_NE(Xerces::Instance().CreateBuilder().Get(), nullptr);
    // Both calls return the same object.
    EXPECT_EQ(&Xerces::Instance(), &Xerces::Instance());
}
