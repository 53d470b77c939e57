/*
 * Turns a GSPT archive into plant meshes. LoadGspt loads the archive and keeps it in the
 * format-data slot, then builds one mesh per archive mesh into the single level of the variant.
 * Each mesh gets a surface from the archive colours and shininess, a texture from its first image,
 * and vertices and triangles copied field by field. MakeGsptTexture filters the premultiplied
 * image into mipmaps first and undoes the premultiplication on every level afterwards. Accepts and
 * Read only forward.
 */
#include "plant/readers/gspt/GsptReader.h"

#include "gspt/ModelFile.h"
#include "plant/BadCast.h"
#include "plant/Dispatcher.h"
#include "plant/Mipmaps.h"
#include "plant/ObjectIdCounter.h"
#include "plant/Texture.h"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

namespace {

// Reinterprets the bit pattern as a float through memcpy, which copies the bytes instead of
// reading one type through a pointer to another.
float FromBits(std::uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

boost::shared_ptr<Surface> MakeSurface(const ::Orvelin::Gspt::Data::Mesh& mesh)
{
    std::unique_ptr<SurfaceData> data(new SurfaceData);
    for (unsigned i = 0; i < 3; ++i)
    {
        data->diffuse[i] = mesh.GetDiffuseColor()[i];
        data->specular[i] = mesh.GetSpecularColor()[i];
    }
    data->shininess = GsptShininess(mesh.GetShininess());
    data->specular4 = 0.0f;
    data->id = ObjectIdCounter::Next();
    return boost::shared_ptr<Surface>(new Surface(std::move(data)));
}

boost::shared_ptr<Mesh> MakeMesh(const ::Orvelin::Gspt::Data::Mesh& mesh)
{
    // Only the first texture of a mesh is used. A mesh with none stops the whole load, after the
    // archive has already been stored in formatData.
    if (mesh.GetTextures().empty())
        throw std::runtime_error("GSPT mesh without texture");
    boost::shared_ptr<Surface> surface = MakeSurface(mesh);
    // Ids are drawn in this order: the surface's inside MakeSurface, then the texture's here, then
    // the mesh's own below.
    boost::shared_ptr<Texture> texture = MakeGsptTexture(mesh.GetTextures().front(), ObjectIdCounter::Next());

    std::vector<MeshVertex> vertices;
    vertices.reserve(mesh.GetVertices().size());
    for (const ::Orvelin::Gspt::Data::MeshVertex& in : mesh.GetVertices())
    {
        MeshVertex v;
        for (unsigned i = 0; i < 3; ++i)
        {
            v.position[i] = in.position[i].GetValue();
            v.normal[i] = in.normal[i];
        }
        v.texCoord[0] = in.texCoord[0];
        v.texCoord[1] = in.texCoord[1];
        for (unsigned i = 0; i < 4; ++i)
            v.colour[i] = in.color[i];
        vertices.push_back(v);
    }
    std::vector<Triangle> triangles;
    triangles.reserve(mesh.GetTriangles().size());
    for (const auto& in : mesh.GetTriangles())
        triangles.push_back(Triangle{{in[0], in[1], in[2]}});

    return boost::shared_ptr<Mesh>(new Mesh(std::make_unique<MeshData>(
        std::move(vertices), std::vector<MorphVertex>(), std::move(triangles), ObjectIdCounter::Next(), 0, nullptr,
        std::move(surface), std::move(texture), nullptr, nullptr)));
}

} // namespace

bool IsGsptFile(Assets::File& file)
{
    return ::Orvelin::Gspt::Data::IsBinaryModelFile(file) || ::Orvelin::Gspt::Data::IsTextModelFile(file);
}

float GsptShininess(float s)
{
    // Values at or above the threshold return the largest float, which keeps s = 1 from dividing
    // by zero. Example: s = 0.75 gives (1 / 0.25 - 1) x 100 = 300, and s = 0 gives 0.
    if (s >= FromBits(0x3F7FFFFE))
        return std::numeric_limits<float>::max();
    return (1.0f / (1.0f - s) - 1.0f) * 100.0f;
}

boost::shared_ptr<Texture> MakeGsptTexture(const Base::Image::ImageRgbaPremultiplied& image, std::int32_t id)
{
    static_assert(sizeof(Base::Image::PixelRgbaPremultiplied) == sizeof(PixelRgba), "both are R, G, B, A bytes");
    MipmapLevel premultiplied{std::vector<PixelRgba>(image.GetPixels().size()), image.GetWidth(), image.GetHeight()};
    // Checked before the copy: an image without pixels has no storage to copy from or into.
    TextureData::CheckLevel(premultiplied);
    std::memcpy(static_cast<void*>(premultiplied.pixels.data()), image.GetPixels().data(),
                premultiplied.pixels.size() * sizeof(PixelRgba));
    // The chain is filtered in premultiplied form, where colour is weighted by alpha: averaging
    // plain colours would mix the black of transparent texels into the visible ones and darken
    // cut-out edges from level 1 on. Every level is then divided by alpha like level 0.
    std::vector<MipmapLevel> chain = BuildMipmapChain(premultiplied, true);
    std::vector<MipmapLevel> levels;
    levels.reserve(1 + chain.size());
    levels.push_back(std::move(premultiplied));
    for (MipmapLevel& level : chain)
        levels.push_back(std::move(level));
    for (MipmapLevel& level : levels)
        for (PixelRgba& pixel : level.pixels)
        {
            // Integer division truncates: premultiplied r = 64 at alpha 128 gives 64 x 255 / 128 =
            // 127. A colour above its alpha, such as 200 at alpha 100, gives 510 and fails the
            // checked cast.
            const unsigned alpha = pixel.a;
            if (alpha == 0)
            {
                // A fully transparent texel has no colour to recover, so it becomes all zero.
                pixel = PixelRgba{0, 0, 0, 0};
                continue;
            }
            pixel.r = CheckedCast<std::uint8_t>(pixel.r * 255u / alpha);
            pixel.g = CheckedCast<std::uint8_t>(pixel.g * 255u / alpha);
            pixel.b = CheckedCast<std::uint8_t>(pixel.b * 255u / alpha);
        }
    return boost::shared_ptr<Texture>(
        new Texture(std::make_unique<TextureData>(std::move(levels), id, 0.0f, 0.0f, 1.0f)));
}

void LoadGspt(ModelVariant& variant, Assets::File& file, bool* hasBillboardCloudLod,
              std::unique_ptr<FileFormatSpecificModelData>* formatData)
{
    std::unique_ptr<::Orvelin::Gspt::Data::IModel> model = ::Orvelin::Gspt::Data::LoadModel(file);
    if (!model)
        throw std::runtime_error("unknown GSPT model file");
    // The archive is stored before any mesh is built, so it stays in formatData even when a mesh
    // without a texture throws. The static_cast below relies on this line having stored a
    // GsptModelData.
    formatData->reset(new GsptModelData(std::move(model)));
    const ::Orvelin::Gspt::Data::IModel& loaded = *static_cast<GsptModelData&>(**formatData).GetModel();

    *hasBillboardCloudLod = false;
    // Meshes are appended to level 0 in archive order.
    variant.resize(1);
    for (auto mesh = loaded.GetMeshesBegin(); mesh != loaded.GetMeshesEnd(); ++mesh)
        variant[0].push_back(MakeMesh(**mesh));
}

namespace Gspt {

bool Accepts(Assets::File& file)
{
    return IsGsptFile(file);
}

void Read(const ReaderCall& call)
{
    LoadGspt(call.variant, call.file, call.hasBillboardCloudLod, call.formatData);
}

} // namespace Gspt

}}}} // namespace Orvelin::API::Plant::Loader
