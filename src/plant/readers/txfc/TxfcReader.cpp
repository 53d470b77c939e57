/*
 * Turns a txfc file into a model variant. Level 0 gets one mesh per full-detail record with
 * vertices, and levels 1 and up are cut from the billboard-cloud groups along the leaf and
 * leafless tables. LoadTxfcRun reads the file and builds a surface for each material keyed by
 * group and position. It then plans every level's parts and checks them against a vertex budget
 * before any mesh is made; only after that does it build the meshes. Textures come through
 * TxfcTextureStore, which substitutes one-pixel defaults. LoadTxfc wraps any failure with a
 * "cannot load file: " prefix; Txfc::Accepts and Txfc::Read are the entry points taking a file and
 * a ReaderCall.
 */
#include "plant/readers/txfc/TxfcReader.h"

#include "assets/File.h"
#include "assets/Loader.h"
#include "plant/BadCast.h"
#include "plant/Dispatcher.h"
#include "plant/ObjectIdCounter.h"
#include "plant/Texture.h"
#include "plant/readers/Companion.h"
#include "plant/readers/Vertices.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

namespace {

// IsTxfcFile rejects any file that starts with this text.
const char kRhinoSignature[] = "3D Geometry File Format";
constexpr std::size_t kRhinoSignatureSize = sizeof kRhinoSignature - 1;

// Up to three quads, each split into (a, b, c) and (a, c, d).
const std::uint32_t kQuadPattern[18] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7, 8, 9, 10, 8, 10, 11};

boost::shared_ptr<Texture> OnePixelTexture(PixelRgba pixel, bool premultiplied)
{
    std::vector<PixelRgba> pixels(1, pixel);
    // A 1 by 1 texture with a fresh id; one such texture is shared by every mesh that asks the
    // store for a default.
    return boost::shared_ptr<Texture>(new Texture(std::make_unique<TextureData>(
        std::move(pixels), MipmapSize{1, 1}, ObjectIdCounter::Next(), 0.0f, 0.0f, premultiplied, 1.0f)));
}

bool IsDefaultTextureName(const std::string& name)
{
    // An empty name or "hatch0.png" selects the default colour or normal map instead of opening an
    // image.
    return name.empty() || name == "hatch0.png";
}

TxfcSurfaceTable MakeSurfaces(const TxfcFile& txfc)
{
    TxfcSurfaceTable surfaces;
    for (std::size_t c = 0; c < txfc.materialGroups.size(); ++c)
        for (std::size_t r = 0; r < txfc.materialGroups[c].size(); ++r)
        {
            const TxfcMaterialRecord& record = txfc.materialGroups[c][r];
            std::unique_ptr<SurfaceData> data(new SurfaceData);
            std::copy(record.diffuse, record.diffuse + 3, data->diffuse);
            std::copy(record.specular, record.specular + 3, data->specular);
            // Shininess is clamped to 0..128: 200 becomes 128 and -3 becomes 0.
            data->shininess = std::min(std::max(record.shininess, 0.0f), 128.0f);
            data->specular4 = record.fourth;
            data->id = ObjectIdCounter::Next();
            // The key is (group index, record index within the group), matching the materialGroup
            // and material fields of a record; CheckedCast throws for an index beyond int32.
            const std::pair<std::int32_t, std::int32_t> key(CheckedCast<std::int32_t>(c), CheckedCast<std::int32_t>(r));
            surfaces[key] = boost::shared_ptr<Surface>(new Surface(std::move(data)));
        }
    return surfaces;
}

const boost::shared_ptr<Surface>& FindSurface(const TxfcSurfaceTable& surfaces, std::int32_t group,
                                              std::int32_t material)
{
    const auto found = surfaces.find(std::make_pair(group, material));
    // A record naming a group or material the file did not define fails the load.
    if (found == surfaces.end())
        throw std::runtime_error("txfc record names no material");
    return found->second;
}

// Full-detail vertex: the stored normal's length is the brightness, the normal is made unit.
MeshVertex FullDetailVertex(const TxfcVertex& in)
{
    const float length = std::sqrt(in.normal[0] * in.normal[0] + in.normal[1] * in.normal[1] +
                                   in.normal[2] * in.normal[2]);
    // Zero, NaN and infinite lengths all throw; the negated comparison catches NaN.
    if (!(length > 0.0f) || !std::isfinite(length))
        throw std::runtime_error("txfc vertex without normal");
    const float normal[3] = {in.normal[0] / length, in.normal[1] / length, in.normal[2] / length};
    // Length 0.5 gives floor(127.5) = 127; any length above 1 gives 255.
    const std::uint8_t brightness = static_cast<std::uint8_t>(std::floor(std::min(length, 1.0f) * 255.0f));
    return MakeVertex(in.position, normal, in.texCoord, brightness);
}

boost::shared_ptr<Mesh> BuildFullDetailMesh(const TxfcMeshRecord<TxfcVertex>& record, TxfcTextureStore& store,
                                            const TxfcSurfaceTable& surfaces)
{
    std::vector<MeshVertex> vertices;
    vertices.reserve(record.vertices.size());
    for (const TxfcVertex& v : record.vertices)
        vertices.push_back(FullDetailVertex(v));
    // Triangles are filled by copying the index words in order, three per triangle, so the count
    // must divide by 3.
    if (record.indices.size() % 3 != 0)
        throw std::runtime_error("txfc loader: invalid number of indices");
    std::vector<Triangle> triangles(record.indices.size() / 3);
    if (!triangles.empty())
        std::memcpy(triangles.data(), record.indices.data(), triangles.size() * sizeof(Triangle));
    const boost::shared_ptr<Surface>& surface = FindSurface(surfaces, record.materialGroup, record.material);
    boost::shared_ptr<Texture> texture = store.GetTexture(record.textureName);
    // Full-detail meshes pass the normal map in the slot before the surface-independent last one;
    // cloud meshes use the last slot instead.
    boost::shared_ptr<Texture> normalMap = store.GetNormalMap(record.normalMapName);
    return boost::shared_ptr<Mesh>(new Mesh(std::make_unique<MeshData>(
        std::move(vertices), std::vector<MorphVertex>(), std::move(triangles), ObjectIdCounter::Next(), record.pass,
        nullptr, surface, std::move(texture), std::move(normalMap), nullptr)));
}

// Number of elements in the run that table entry index starts.
std::int64_t ElementCount(const std::vector<std::uint32_t>& table, std::size_t index)
{
    // The run's size is the gap to the next entry; the last entry uses the gap to the previous
    // one, and a lone entry is its own size. Table {0, 3, 7} gives 3, 4 and 4; table {5} gives 5.
    // A decreasing table gives a negative count.
    if (index + 1 < table.size())
        return std::int64_t(table[index + 1]) - table[index];
    if (index == 0)
        return table[0];
    return std::int64_t(table[index]) - table[index - 1];
}

// The elements of the run that table entry index starts at startVertex, or -1 where the run does
// not lie inside the group.
std::int64_t CloudRunElements(const TxfcMeshRecord<TxfcCloudVertex>& group, std::uint64_t startVertex,
                              std::uint32_t verticesPerElement, const std::vector<std::uint32_t>& table,
                              std::size_t index)
{
    const std::int64_t elements = ElementCount(table, index);
    // Negative counts and runs ending past the group's vertices both give -1.
    if (elements < 0 || startVertex + std::uint64_t(elements) * verticesPerElement > group.vertices.size())
        return -1;
    return elements;
}

// A run of billboard elements of one cloud group, cut out as one mesh of a level.
struct CloudRun
{
    const TxfcMeshRecord<TxfcCloudVertex>* group;
    const std::vector<std::uint32_t>* table;
    std::size_t index;
    std::uint32_t verticesPerElement; // 8 or 12
    std::uint32_t indicesPerElement;  // 12 or 18
    bool morph;

    // Table entries count in units of 8 vertices: entry 3 starts at vertex 24.
    std::uint64_t StartVertex() const { return std::uint64_t((*table)[index]) * 8; }
};

// What one level receives, in level order: the full-detail meshes of the first pass (shared with
// level 0), or a mesh cut from a cloud group.
struct LevelPart
{
    std::size_t level;
    bool passZero;
    CloudRun run;
};

// The parts of levels 1 .. levelCount - 1 of a variant. The leafless cloud table can hold fewer
// runs than a variant has levels (or none at all): such levels get no leafless part.
std::vector<LevelPart> PlanLevels(const TxfcFile& txfc, std::size_t levelCount, bool leaf)
{
    // g is the level minus one. k is the leafless run: with a leaf table it is -1 (the pass-0
    // meshes) at level 1 when a leafless table exists, else 0; without a leaf table it is g.
    const std::int64_t nA = txfc.leafTable.size();
    const std::int64_t nB = txfc.leaflessTable.size();
    std::vector<LevelPart> parts;
    const auto leafless = [&](std::size_t level, std::int64_t k) {
        // k below 0 shares the pass-0 meshes, k below nB cuts leafless run k, and anything larger
        // adds nothing.
        if (k < 0)
            parts.push_back({level, true, {}});
        else if (k < nB)
            parts.push_back({level, false, {&txfc.leaflessGroup, &txfc.leaflessTable, std::size_t(k), 8, 12, false}});
    };
    for (std::size_t i = 1; i < levelCount; ++i)
    {
        const std::int64_t g = std::int64_t(i) - 1;
        const std::int64_t k = nA > 0 ? (nB > 0 && g == 0 ? -1 : 0) : g;
        if (!leaf)
        {
            leafless(i, k);
            continue;
        }
        // Leaf run g exists while g + 1 < nA. The last one, g = nA - 2, uses 12 vertices and 18
        // indices per element, and the others use 8 and 12. All leaf runs morph.
        if (g + 1 < nA)
        {
            const bool last = g + 2 == nA;
            parts.push_back(
                {i, false, {&txfc.leafGroup, &txfc.leafTable, std::size_t(g), last ? 12u : 8u, last ? 18u : 12u, true}});
        }
        // Example with nA 3, nB 2 and four levels. A leaf variant gives level 1 leaf run 0 plus
        // the pass-0 meshes, and level 2 the last leaf run only. A leafless variant gives level 1
        // the pass-0 meshes, and levels 2 and 3 leafless run 0 each.
        if (k + 1 < nB && g + 2 < nA)
            leafless(i, k);
    }
    return parts;
}

// The cloud levels against kTxfcCloudLevelsPerFile, before any mesh is made. A run outside its
// group counts for nothing here: building it fails as it always has.
void CheckCloudBudget(const TxfcFile& txfc, const std::vector<LevelPart>& parts)
{
    // The budget is kTxfcCloudLevelsPerFile times the vertices of both cloud groups together.
    const std::uint64_t budget =
        kTxfcCloudLevelsPerFile * (std::uint64_t(txfc.leafGroup.vertices.size()) + txfc.leaflessGroup.vertices.size());
    std::uint64_t vertices = 0;
    for (const LevelPart& part : parts)
    {
        if (part.passZero)
            continue;
        const CloudRun& run = part.run;
        const std::int64_t elements =
            CloudRunElements(*run.group, run.StartVertex(), run.verticesPerElement, *run.table, run.index);
        // Each run inside its group is at most the group, and the sum stops at the first part past
        // the budget: it never comes near overflowing.
        if (elements > 0)
            vertices += std::uint64_t(elements) * run.verticesPerElement;
        // The check follows each part, so the loop stops at the first part that passes the budget.
        if (vertices > budget)
            throw std::runtime_error("txfc cloud levels expand to more than " + std::to_string(budget) + " vertices");
    }
}

void BuildLevels(const std::vector<LevelPart>& parts, const LodLevel& passZero, TxfcTextureStore& store,
                 const TxfcSurfaceTable& surfaces, ModelVariant& variant)
{
    for (const LevelPart& part : parts)
    {
        // The variant must already hold part.level + 1 levels; LoadTxfcRun resizes it before
        // building.
        LodLevel& level = variant[part.level];
        if (part.passZero)
        {
            // These are the same mesh objects as in level 0, shared by pointer, not copies.
            level.insert(level.end(), passZero.begin(), passZero.end());
            continue;
        }
        const CloudRun& run = part.run;
        level.push_back(BuildTxfcCloudMesh(*run.group, store, surfaces, run.StartVertex(), run.verticesPerElement,
                                           run.indicesPerElement, *run.table, run.index, run.morph));
    }
}

std::int32_t ComputeLodBase(const TxfcHeader& header, std::size_t leafTableCount, const Mesh& first)
{
    std::uint32_t width = 0, height = 0;
    // The width comes from mip 0 of the first level-1 mesh's reflectivity texture.
    first.GetReflectivityTexture()->GetMipmapSize(0, width, height);
    const float steps = static_cast<float>(leafTableCount > 0 ? leafTableCount - 1 : 0);
    const float scale = static_cast<float>(
        std::min(double(header.scale0) / std::pow(double(1.73f), double(steps)), 1.0));
    // scale is min(S0 / 1.73^(nA - 1), 1), and S1 is used when that is not positive. Example:
    // width 256, S0 0.5, nA 1 and F 2 give 256 / 0.5 * 2 = 1024; CheckedCast throws if the result
    // does not fit int32.
    const float s = scale > 0.0f ? scale : header.scale1;
    const float base = static_cast<float>(width) / s * header.texelFactor;
    return CheckedCast<std::int32_t>(base);
}

void LoadTxfcRun(CompanionImages& images, ModelVariant& variant, Assets::File& file, bool* hasBillboardCloudLod,
                 std::int32_t* lodBase, bool leaf)
{
    const std::unique_ptr<TxfcFile> txfc = ReadTxfcFile(file, images);
    *hasBillboardCloudLod = true;
    const TxfcSurfaceTable surfaces = MakeSurfaces(*txfc);
    TxfcTextureStore store(images);

    // The level count comes from the leaf table, or from the leafless table when there is no leaf
    // table; the variant gets one more level for full detail.
    const std::size_t levels = txfc->leafTable.empty() ? txfc->leaflessTable.size() : txfc->leafTable.size();
    const std::vector<LevelPart> parts = PlanLevels(*txfc, levels + 1, leaf);
    // The budget is checked before the variant is resized or any mesh is built.
    CheckCloudBudget(*txfc, parts);
    variant.resize(levels + 1);

    LodLevel passZero;
    for (const TxfcMeshRecord<TxfcVertex>& record : txfc->meshes)
    {
        // A record without vertices gives no mesh.
        if (record.vertices.empty())
            continue;
        variant[0].push_back(BuildFullDetailMesh(record, store, surfaces));
        // Pass-0 meshes are collected for the levels planned to share them.
        if (record.pass == 0)
            passZero.push_back(variant[0].back());
    }

    BuildLevels(parts, passZero, store, surfaces, variant);

    // A run whose level 1 is empty leaves lodBase to the other run.
    if (variant.size() > 1 && !variant[1].empty())
        *lodBase = ComputeLodBase(txfc->header, txfc->leafTable.size(), *variant[1].front());
}

} // namespace

bool IsTxfcFile(Assets::File& file)
{
    const unsigned length = file.GetLength();
    // A file shorter than the header is not txfc; after reading, the file is rewound to 0 whatever
    // the result.
    if (length < kTxfcHeaderSize)
        return false;
    unsigned char header[kTxfcHeaderSize];
    file.Seek(0);
    file.Read(header, kTxfcHeaderSize);
    file.Seek(0);
    if (std::memcmp(header, kRhinoSignature, kRhinoSignatureSize) == 0)
        return false;
    return TxfcVersionMatches(header) && TxfcDeclarationsMatch(header);
}

void LoadTxfc(CompanionImages& images, ModelVariant& variant, Assets::File& file, bool* hasBillboardCloudLod,
              std::int32_t* lodBase, bool leaf)
{
    try
    {
        LoadTxfcRun(images, variant, file, hasBillboardCloudLod, lodBase, leaf);
    }
    catch (const std::exception& e)
    {
        // Every std::exception becomes a runtime_error whose text keeps the original message after
        // the prefix.
        throw std::runtime_error(std::string("cannot load file: ") + e.what());
    }
}

TxfcTextureStore::TxfcTextureStore(CompanionImages& images)
    : images(images), defaultColour(OnePixelTexture(PixelRgba{0, 0, 0, 0}, true)),
      defaultNormalMap(OnePixelTexture(PixelRgba{50, 50, 255, 255}, false))
{
}

boost::shared_ptr<Texture> TxfcTextureStore::GetTexture(const std::string& name)
{
    if (IsDefaultTextureName(name))
        return defaultColour;
    // A colour texture has no fallback here, unlike a normal map.
    return images.Decode(name, kColourImage);
}

boost::shared_ptr<Texture> TxfcTextureStore::GetNormalMap(const std::string& name)
{
    if (IsDefaultTextureName(name))
        return defaultNormalMap;
    // A missing or broken normal map only loses its relief.
    boost::shared_ptr<Texture> normalMap = images.TryDecode(name, kPlainImage);
    // A null result from TryDecode falls back to the default normal map.
    return normalMap ? normalMap : defaultNormalMap;
}

boost::shared_ptr<Mesh> BuildTxfcCloudMesh(const TxfcMeshRecord<TxfcCloudVertex>& group, TxfcTextureStore& store,
                                           const TxfcSurfaceTable& surfaces, std::uint64_t startVertex,
                                           std::uint32_t verticesPerElement, std::uint32_t indicesPerElement,
                                           const std::vector<std::uint32_t>& table, std::size_t index, bool morph)
{
    // kQuadPattern has 18 entries, so more indices per element would read past it.
    assert(indicesPerElement <= 18 && index < table.size());
    const std::int64_t elements = CloudRunElements(group, startVertex, verticesPerElement, table, index);
    // Planning already measured this run in CheckCloudBudget; here a run outside its group fails
    // the load.
    if (elements < 0)
        throw std::runtime_error("txfc cloud level runs outside its group");
    const std::uint64_t end = startVertex + std::uint64_t(elements) * verticesPerElement;

    std::vector<MeshVertex> vertices;
    std::vector<MorphVertex> morphVertices;
    vertices.reserve(end - startVertex);
    morphVertices.reserve(end - startVertex);
    for (std::uint64_t i = startVertex; i < end; ++i)
    {
        const TxfcCloudVertex& in = group.vertices[i];
        vertices.push_back(MakeVertex(in.position, in.normal, in.texCoord));

        MorphVertex m;
        // Without morphing, the second position, normal and texture coordinate repeat the first,
        // so the morph target equals the base.
        std::copy(morph ? in.position2 : in.position, (morph ? in.position2 : in.position) + 3, m.position2);
        std::copy(morph ? in.normal2 : in.normal, (morph ? in.normal2 : in.normal) + 3, m.normal2);
        std::copy(morph ? in.texCoord2 : in.texCoord, (morph ? in.texCoord2 : in.texCoord) + 2, m.texCoord2);
        // The first normal-map coordinates are always taken from the first set.
        std::copy(in.texCoordNormalMap, in.texCoordNormalMap + 2, m.texCoordNormalMap);
        const float* second = morph ? in.texCoordNormalMap2 : in.texCoordNormalMap;
        std::copy(second, second + 2, m.texCoordNormalMap2);
        morphVertices.push_back(m);
    }

    std::vector<Triangle> triangles;
    triangles.reserve(std::uint64_t(elements) * indicesPerElement / 3);
    for (std::int64_t e = 0; e < elements; ++e)
        for (std::uint32_t q = 0; q < indicesPerElement; q += 3)
        {
            Triangle t;
            for (int c = 0; c < 3; ++c)
                t.index[c] = kQuadPattern[q + c] + static_cast<std::uint32_t>(e) * verticesPerElement;
            triangles.push_back(t);
        }

    const boost::shared_ptr<Surface>& surface = FindSurface(surfaces, group.materialGroup, group.material);
    boost::shared_ptr<Texture> texture = store.GetTexture(group.textureName);
    boost::shared_ptr<Texture> objectSpaceNormalMap = store.GetNormalMap(group.normalMapName);
    return boost::shared_ptr<Mesh>(new Mesh(std::make_unique<MeshData>(
        std::move(vertices), std::move(morphVertices), std::move(triangles), ObjectIdCounter::Next(), group.pass,
        nullptr, surface, std::move(texture), nullptr, std::move(objectSpaceNormalMap))));
}

namespace Txfc {

bool Accepts(Assets::File& file)
{
    return IsTxfcFile(file);
}

void Read(const ReaderCall& call)
{
    CompanionImages images(call.images, call.loader, call.file, std::string());
    // A nonzero variantFlag selects the leaf plan in PlanLevels.
    LoadTxfc(images, call.variant, call.file, call.hasBillboardCloudLod, call.lodBase, call.variantFlag != 0);
}

} // namespace Txfc

}}}} // namespace Orvelin::API::Plant::Loader
