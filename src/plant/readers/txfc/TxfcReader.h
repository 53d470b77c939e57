#pragma once
// Turns a txfc file into the levels of one model variant: level 0 the full-detail meshes, the
// coarser levels billboard-cloud meshes cut out of the file's two cloud groups.
#include "plant/Model.h"
#include "plant/readers/Companion.h"
#include "plant/readers/txfc/TxfcFile.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

// At least one header long, version 116 and the three accepted vertex declarations; a Rhino 3dm
// file never passes. Leaves the file at 0.
bool IsTxfcFile(Assets::File& file);

// Budget on what the cloud levels of one variant expand to: every level from the second up
// repeats the first leafless run, and a plant at least one pixel tall is drawn at one of the first
// 32 levels (lodBase is a signed 32-bit count of pixels, each level halves the plant's height on
// screen), none of which holds more than the file's two cloud groups. So the levels together hold
// at most this many times the cloud vertices the file stores, and half as many triangles.
constexpr std::uint64_t kTxfcCloudLevelsPerFile = 32;

// Fills variant from the file at position 0; leaf selects the "default" variant (true) or the
// "leafless" one. Texture images open relative to file through images, which the two runs over
// one file share, so that they open and decode each image once between them. Every failure is
// std::runtime_error "cannot load file: " and the cause; cloud levels that would pass
// kTxfcCloudLevelsPerFile are refused before any mesh is made.
void LoadTxfc(CompanionImages& images, ModelVariant& variant, Assets::File& file, bool* hasBillboardCloudLod,
              std::int32_t* lodBase, bool leaf);

// Textures of one reader run: the two one-pixel defaults of its own, every named image from the
// load's share (decoded once per load and options; names open relative to the txfc file).
class TxfcTextureStore
{
public:
    explicit TxfcTextureStore(CompanionImages& images);

    // Colour texture: premultiplied, gamma-corrected; "" and "hatch0.png" give the default one.
    boost::shared_ptr<Texture> GetTexture(const std::string& name);
    // Normal map in plain pixels; the default normal map for "", "hatch0.png" and for a file that
    // is missing or cannot be decoded.
    boost::shared_ptr<Texture> GetNormalMap(const std::string& name);

private:
    CompanionImages& images;
    boost::shared_ptr<Texture> defaultColour;
    boost::shared_ptr<Texture> defaultNormalMap;
};

using TxfcSurfaceTable = std::map<std::pair<std::int32_t, std::int32_t>, boost::shared_ptr<Surface>>;

// One billboard-cloud mesh: the run of elements that table entry index starts (element e of the
// group begins at vertex 8 e), verticesPerElement 8 or 12, indicesPerElement 12 or 18. morph takes
// the second state from the cloud vertex; without it the vertex's own state is repeated.
boost::shared_ptr<Mesh> BuildTxfcCloudMesh(const TxfcMeshRecord<TxfcCloudVertex>& group, TxfcTextureStore& store,
                                           const TxfcSurfaceTable& surfaces, std::uint64_t startVertex,
                                           std::uint32_t verticesPerElement, std::uint32_t indicesPerElement,
                                           const std::vector<std::uint32_t>& table, std::size_t index, bool morph);

}}}} // namespace Orvelin::API::Plant::Loader
