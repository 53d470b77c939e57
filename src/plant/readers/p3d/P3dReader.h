#pragma once
// A 7z package opened without naming an entry reads as a listing, one line per archive item; the
// first TXF (".txf") or txfc (".txfc2") entry that passes its reader's signature test is loaded.
#include "plant/Model.h"
#include "plant/readers/Companion.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

// The file begins with the listing's two opening lines; leaves the file at 0.
bool IsP3dFile(Assets::File& file);

// Loads the first loadable entry of the listing into variant; leaf selects the "default" variant
// of a txfc entry. An entry is tried once however the listing spells it, as the Loader resolves
// names ("a.txf", "./a.txf" and "sub/../a.txf" are one entry; the host's file filter is asked
// about each name as listed), and a package entry is decoded only as far as its reader's signature
// test reads until it passes: an entry that is no model is passed over without being decoded
// further, so damage after its first bytes goes unseen. std::runtime_error "unknown p3d content"
// for a malformed listing or one with no loadable entry; errors of the Loader and of the entry's
// reader pass through.
void LoadP3d(Assets::File& listing, bool* hasBillboardCloudLod, std::int32_t* lodBase, Assets::Loader& loader,
             ModelVariant& variant, bool leaf);
// The same with the images of a whole load: the runs of both variants decode each image of the
// loaded entry once between them.
void LoadP3d(Assets::File& listing, bool* hasBillboardCloudLod, std::int32_t* lodBase, Assets::Loader& loader,
             ModelVariant& variant, bool leaf, ImageShare& share);

// The listing bytes; lines are taken from the front.
struct P3dBuffer
{
    std::string bytes;
    std::size_t front = 0;
    bool Empty() const { return front >= bytes.size(); }
};

// Takes the bytes up to the first line feed, and the line feed, from the front of buffer and
// returns them; the whole rest when no line feed is left. A carriage return is an ordinary byte.
std::string ReadP3dLine(P3dBuffer& buffer);

// The entry name of a listing line "<file>name</file>", with the XML entities and numeric
// character references the listing writes decoded to UTF-8. False for other lines, for a
// reference that does not decode, and for a name that is rooted or climbs out with "..".
bool ReadP3dEntryName(const std::string& line, std::string& name);

}}}} // namespace Orvelin::API::Plant::Loader
