#include "plant/readers/p3d/P3dReader.h"

#include "assets/File.h"
#include "assets/Loader.h"
#include "assets/TextConversion.h"
#include "plant/Dispatcher.h"
#include "plant/readers/Companion.h"
#include "plant/readers/txf/TxfReader.h"
#include "plant/readers/txfc/TxfcFile.h"
#include "plant/readers/txfc/TxfcReader.h"

#include <cstring>
#include <set>
#include <stdexcept>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

namespace {

const char kDeclarationLine[] = "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>";
const char kRootLine[] = "<p3d>";
const std::string kPrologue = std::string(kDeclarationLine) + "\n" + kRootLine + "\n";
const std::string kFileOpen = "<file>";
const std::string kFileClose = "</file>";
// An entry's first bytes, as many as its reader's signature test reads: the txfc header (TXF's
// signature is its first 22 bytes).
constexpr std::uint64_t kHeadBytes = kTxfcHeaderSize;

[[noreturn]] void Unknown()
{
    throw std::runtime_error("unknown p3d content");
}

// "#65" or "#x41" (the text between "&" and ";") to its code point; false for anything else,
// including code points no XML character reference may carry.
bool DecodeCharacterReference(const std::string& reference, char32_t& code)
{
    if (reference.size() < 2 || reference[0] != '#')
        return false;
    const bool hex = reference[1] == 'x';
    const std::size_t first = hex ? 2 : 1;
    if (first >= reference.size() || reference.size() - first > 8)
        return false;
    std::uint32_t value = 0;
    for (std::size_t i = first; i < reference.size(); ++i)
    {
        const char d = reference[i];
        std::uint32_t digit;
        if (d >= '0' && d <= '9')
            digit = std::uint32_t(d - '0');
        else if (hex && d >= 'a' && d <= 'f')
            digit = std::uint32_t(d - 'a' + 10);
        else if (hex && d >= 'A' && d <= 'F')
            digit = std::uint32_t(d - 'A' + 10);
        else
            return false;
        value = value * (hex ? 16 : 10) + digit;
    }
    const bool valid = value == 0x9 || value == 0xA || value == 0xD || (value >= 0x20 && value <= 0xD7FF) ||
                       (value >= 0xE000 && value <= 0xFFFD) || (value >= 0x10000 && value <= 0x10FFFF);
    code = value;
    return valid;
}

bool DecodeXmlText(const std::string& text, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '&')
        {
            out += text[i];
            continue;
        }
        const std::size_t end = text.find(';', i);
        if (end == std::string::npos)
            return false;
        const std::string entity = text.substr(i + 1, end - i - 1);
        char32_t code = 0;
        if (entity == "amp")
            out += '&';
        else if (entity == "lt")
            out += '<';
        else if (entity == "gt")
            out += '>';
        else if (entity == "quot")
            out += '"';
        else if (entity == "apos")
            out += '\'';
        else if (DecodeCharacterReference(entity, code))
            Base::Misc::AppendUtf8(out, code);
        else
            return false;
        i = end;
    }
    return true;
}

// Entry names resolve inside the package; one that is rooted or steps above it is not an entry.
bool StaysInPackage(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return false;
    std::size_t start = 0;
    while (start <= name.size())
    {
        const std::size_t end = name.find_first_of("/\\", start);
        const std::size_t stop = end == std::string::npos ? name.size() : end;
        if (name.compare(start, stop - start, "..") == 0)
            return false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return true;
}

bool EndsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// What a listing's lines have tried: the names as listed, each offered to the host's file filter
// once, and the entries the Loader found for them, each tried once however it is spelt ("a.txf",
// "./a.txf" and "sub/../a.txf" are one entry, as the Loader resolves names).
struct Tried
{
    std::set<std::string> names;
    std::set<std::string> places;
};

// The entry a listed name opens, where its reader's signature test accepts it; null for an entry
// already tried under another spelling and for one the test turns down. A package entry is
// decoded only as far as the test reads, and whole only once it passes.
FilePtr OpenModelEntry(const std::string& name, bool (*accepts)(Assets::File&), Assets::File& listing,
                       Assets::Loader& loader, ImageShare& share, Tried& tried)
{
    Assets::PackageSession::Request request = share.packages.Ask(loader, name, &listing);
    if (request.served)
        return accepts(*request.served) ? std::move(request.served) : nullptr;
    if (!tried.places.insert(request.path).second)
        return nullptr;
    Assets::PackageSession::Opened head = share.packages.Open(request.path, kHeadBytes);
    if (!accepts(*head.file))
        return nullptr;
    return head.whole ? std::move(head.file) : std::move(share.packages.Open(request.path).file);
}

// Loads the entry when its reader accepts it; false to go on with the next line. The entry's
// images are known in the load's share under the entry name, so that the run of the other variant
// finds them although it opens the entry anew.
bool TryEntry(const std::string& name, Assets::File& listing, bool* hasBillboardCloudLod, std::int32_t* lodBase,
              Assets::Loader& loader, ModelVariant& variant, bool leaf, ImageShare& share, Tried& tried)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    const std::string extension = name.substr(dot);
    if (extension == ".txf")
    {
        const FilePtr entry = OpenModelEntry(name, IsTxfFile, listing, loader, share, tried);
        if (!entry)
            return false;
        CompanionImages images(share, loader, *entry, name);
        LoadTxf(variant, *entry, images, hasBillboardCloudLod);
        return true;
    }
    if (extension == ".txfc2")
    {
        const FilePtr entry = OpenModelEntry(name, IsTxfcFile, listing, loader, share, tried);
        if (!entry)
            return false;
        CompanionImages images(share, loader, *entry, name);
        LoadTxfc(images, variant, *entry, hasBillboardCloudLod, lodBase, leaf);
        return true;
    }
    return false;
}

} // namespace

bool IsP3dFile(Assets::File& file)
{
    if (file.GetLength() < kPrologue.size())
        return false;
    std::string bytes(kPrologue.size(), '\0');
    file.Seek(0);
    file.Read(reinterpret_cast<unsigned char*>(&bytes[0]), static_cast<unsigned>(bytes.size()));
    file.Seek(0);
    return bytes == kPrologue;
}

std::string ReadP3dLine(P3dBuffer& buffer)
{
    if (buffer.Empty())
        return std::string();
    const std::size_t end = buffer.bytes.find('\n', buffer.front);
    const std::size_t stop = end == std::string::npos ? buffer.bytes.size() : end;
    std::string line = buffer.bytes.substr(buffer.front, stop - buffer.front);
    buffer.front = end == std::string::npos ? buffer.bytes.size() : end + 1;
    return line;
}

bool ReadP3dEntryName(const std::string& line, std::string& name)
{
    if (line.size() <= kFileOpen.size() + kFileClose.size() || line.compare(0, kFileOpen.size(), kFileOpen) != 0 ||
        !EndsWith(line, kFileClose))
        return false;
    const std::string text = line.substr(kFileOpen.size(), line.size() - kFileOpen.size() - kFileClose.size());
    return DecodeXmlText(text, name) && StaysInPackage(name);
}

void LoadP3d(Assets::File& listing, bool* hasBillboardCloudLod, std::int32_t* lodBase, Assets::Loader& loader,
             ModelVariant& variant, bool leaf)
{
    ImageShare share;
    LoadP3d(listing, hasBillboardCloudLod, lodBase, loader, variant, leaf, share);
}

void LoadP3d(Assets::File& listing, bool* hasBillboardCloudLod, std::int32_t* lodBase, Assets::Loader& loader,
             ModelVariant& variant, bool leaf, ImageShare& share)
{
    P3dBuffer buffer;
    buffer.bytes.resize(listing.GetLength());
    if (!buffer.bytes.empty())
        listing.Read(reinterpret_cast<unsigned char*>(&buffer.bytes[0]), static_cast<unsigned>(buffer.bytes.size()));

    if (ReadP3dLine(buffer) != kDeclarationLine || buffer.Empty())
        Unknown();
    if (ReadP3dLine(buffer) != kRootLine || buffer.Empty())
        Unknown();
    // A line counts only when bytes follow it: the closing root line is never looked at. An entry
    // listed again would open the same entry again and be turned down again: it is tried once.
    Tried tried;
    for (std::string line = ReadP3dLine(buffer); !buffer.Empty(); line = ReadP3dLine(buffer))
    {
        std::string name;
        if (ReadP3dEntryName(line, name) && tried.names.insert(name).second &&
            TryEntry(name, listing, hasBillboardCloudLod, lodBase, loader, variant, leaf, share, tried))
            return;
    }
    Unknown();
}

namespace P3d {

bool Accepts(Assets::File& file)
{
    return IsP3dFile(file);
}

void Read(const ReaderCall& call)
{
    LoadP3d(call.file, call.hasBillboardCloudLod, call.lodBase, call.loader, call.variant, call.variantFlag != 0,
            call.images);
}

} // namespace P3d

}}}} // namespace Orvelin::API::Plant::Loader
