/*
 * Builds the catalogue master file as a DOM document and writes it to disk, and writes preview
 * images to files. Text passes through XmlText into the XML library's UTF-16, and numbers through
 * FormatCatalogueNumber. Every file write goes through WriteFile, which turns a failed open, write
 * or close into std::runtime_error.
 */
#include "assets/CatalogService/CatalogFiles.h"

#include "assets/TextConversion.h"
#include "assets/XercesImpl.h"

#include <xercesc/framework/MemBufFormatTarget.hpp>

#include <cstdio>
#include <locale>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace Orvelin { namespace CatalogService {

using namespace xercesc;
using Base::Misc::DomHandle;
using Base::Misc::Xerces;

namespace {

static_assert(sizeof(XMLCh) == sizeof(char16_t), "the XML library's characters are UTF-16 code units");

// Zero-terminated UTF-16 text for the XML library; narrow text is UTF-8.
std::vector<char16_t> XmlText(const std::string& text)
{
    return Base::Misc::UnicodeToXMLString(Base::Misc::StringToUnicode(text));
}

DOMElement* AppendElement(DOMDocument& document, DOMNode& parent, const char* name)
{
    // appendChild returns the node it appended, which is the element just created, so the cast
    // holds. The UTF-16 name is a temporary that lives until the end of this statement, long
    // enough for createElement.
    return static_cast<DOMElement*>(parent.appendChild(document.createElement(XmlText(name).data())));
}

void AppendText(DOMDocument& document, DOMNode& parent, const char* name, const std::string& text)
{
    AppendElement(document, parent, name)->appendChild(document.createTextNode(XmlText(text).data()));
}

void AppendNumber(DOMDocument& document, DOMNode& parent, const char* name, double value)
{
    AppendText(document, parent, name, FormatCatalogueNumber(value));
}

// Writes all bytes with checked open, write and close.
void WriteFile(const std::string& path, const unsigned char* bytes, size_t length, const char* failure)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        throw std::runtime_error(failure);
    // An empty buffer counts as written, so a zero-length image still yields an empty file.
    const bool written = length == 0 || std::fwrite(bytes, 1, length, file) == length;
    // The file is closed even after a failed write. A failed close also counts as a failure,
    // because buffered bytes may only fail when they are flushed.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed)
        throw std::runtime_error(failure);
}

} // namespace

std::string FormatCatalogueNumber(double value)
{
    std::ostringstream stream;
    // The classic locale keeps the decimal point a dot whatever the process locale. For example,
    // 2.0 becomes "2", 0.1 becomes "0.1" and 1234567 becomes "1.23457e+06".
    stream.imbue(std::locale::classic());
    stream << value;
    return stream.str();
}

void WriteMasterFile(const std::string& path, double version, const std::vector<Client::ModelMinimum>& models)
{
    Base::Misc::XercesImpl& xml = Xerces::Instance();
    DomHandle<DOMDocument> document = xml.CreateDocument(nullptr, XmlText("MasterFile").data(), nullptr);
    DOMElement& root = *document->getDocumentElement();
    AppendNumber(*document, root, "Version", version);
    DOMElement& list = *AppendElement(*document, root, "Models");
    for (const Client::ModelMinimum& model : models) {
        // Entries follow the order of models, and each holds its nine fields in this fixed order.
        DOMElement& entry = *AppendElement(*document, list, "ORV_ModelMinimum");
        AppendText(*document, entry, "MUID", model.MUID);
        AppendText(*document, entry, "BotanicName", model.BotanicName);
        AppendText(*document, entry, "CommonName", model.CommonName);
        AppendNumber(*document, entry, "ModelVersion", model.ModelVersion);
        AppendNumber(*document, entry, "ImageVersion", model.ImageVersion);
        AppendText(*document, entry, "FileName", model.FileName);
        AppendNumber(*document, entry, "Width", model.Width);
        AppendNumber(*document, entry, "Height", model.Height);
        AppendNumber(*document, entry, "Depth", model.Depth);
    }

    // Serialise with the writer's defaults into memory first, so that every step of writing the
    // file itself is checked.
    DomHandle<DOMLSSerializer> writer = xml.CreateWriter();
    DomHandle<DOMLSOutput> output(xml.GetImplementation()->createLSOutput());
    MemBufFormatTarget target;
    output->setByteStream(&target);
    if (!writer->write(document.Get(), output.Get()))
        throw std::runtime_error("cannot write master file");
    // Nothing is opened at path until serialisation has succeeded, so a failed serialisation
    // leaves any existing file untouched.
    WriteFile(path, target.getRawBuffer(), target.getLen(), "cannot write master file");
}

void WritePreviewImages(const std::string& prefix, const std::vector<std::vector<unsigned char>>& images)
{
    // Writing stops at the first failure, and files already written for lower indexes stay. With
    // prefix "img_" and three images, the names are img_0.png, img_1.png and img_2.png.
    for (size_t i = 0; i < images.size(); ++i)
        WriteFile(prefix + std::to_string(i) + ".png", images[i].data(), images[i].size(), "cannot write preview image");
}

}} // namespace Orvelin::CatalogService
