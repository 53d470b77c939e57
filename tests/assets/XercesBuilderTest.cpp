// The parser XercesImpl hands out reads XML from outside as the model readers do: no validation
// or namespaces, nothing outside the document fetched, entity expansion limited.
#include "assets/XercesImpl.h"

#include "plant/XmlHostileDocuments.h"

#include <gtest/gtest.h>

#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>

#include <filesystem>
#include <fstream>
#include <string>

using Orvelin::Base::Misc::DomHandle;
using Orvelin::Base::Misc::Xerces;
namespace fs = std::filesystem;

namespace {

std::string Path(const std::string& name)
{
    return (fs::path(ARBOR_TEST_TMP) / name).string();
}

std::string Write(const std::string& name, const std::string& text)
{
    std::ofstream(Path(name)) << text;
    return Path(name);
}

std::string Narrow(const XMLCh* text)
{
    char* narrow = xercesc::XMLString::transcode(text);
    std::string result = narrow;
    xercesc::XMLString::release(&narrow);
    return result;
}

// The root element's text and attribute "a" of the document at path, or "no document" when the
// parse yields none (or throws, as the library may for a fatal error).
std::string ParseFile(const std::string& path)
{
    Xerces::Instance();
    DomHandle<xercesc::DOMLSParser> parser = Xerces::Instance().CreateBuilder();
    XMLCh* uri = xercesc::XMLString::transcode(path.c_str());
    xercesc::DOMDocument* document = nullptr;
    try
    {
        document = parser->parseURI(uri);
    }
    catch (const xercesc::DOMLSException&)
    {
    }
    catch (const xercesc::XMLException&)
    {
    }
    xercesc::XMLString::release(&uri);
    if (!document || !document->getDocumentElement())
        return "no document";
    const xercesc::DOMElement* root = document->getDocumentElement();
    XMLCh* a = xercesc::XMLString::transcode("a");
    std::string result = Narrow(root->getTextContent()) + "|" + Narrow(root->getAttribute(a));
    xercesc::XMLString::release(&a);
    if (root->getNamespaceURI())
        result += "|namespace " + Narrow(root->getNamespaceURI());
    return result;
}

} // namespace

TEST(XercesBuilder, ParsesLikeTheReadersParser)
{
    const std::string secret = Write("secret.txt", "fetched");
    const std::string dtd = Write("outside.dtd", "<!ATTLIST r a CDATA \"fetched\"><!ENTITY e \"fetched\">");
    const std::string laughs = HostileXml::EntityBomb("r", 10);

    const struct
    {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"plain", "<r a=\"1\">text</r>", "text|1"},
        {"internal entity", "<!DOCTYPE r [<!ENTITY e \"inner\">]><r>&e;</r>", "inner|"},
        // Neither an external DTD nor an external entity is opened: the DTD's default attribute
        // and the file's text stay out; the parse ends at the entity it cannot open.
        {"external DTD", "<!DOCTYPE r SYSTEM \"file://" + dtd + "\"><r>x</r>", "x|"},
        {"external parameter entity", "<!DOCTYPE r [<!ENTITY % p SYSTEM \"file://" + dtd + "\"> %p;]><r>x</r>",
         "no document"},
        {"external entity", "<!DOCTYPE r [<!ENTITY s SYSTEM \"file://" + secret + "\">]><r>&s;</r>", "|"},
        {"namespaces are not processed", "<r xmlns=\"urn:x\">x</r>", "x|"},
    };
    for (const auto& c : cases)
    {
        const std::string path = Write("document.xml", "<?xml version=\"1.0\"?>\n" + c.text);
        EXPECT_EQ(ParseFile(path), c.expected) << c.name;
    }

    // The expansion stops at the limit, long before the 10^10 "lol"s.
    const std::string expanded = ParseFile(Write("document.xml", "<?xml version=\"1.0\"?>\n" + laughs + "<r>&l10;</r>"));
    EXPECT_LE(expanded.size(), 3 * Orvelin::Base::Misc::kXmlEntityExpansionLimit + 1);
}
