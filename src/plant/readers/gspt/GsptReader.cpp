#include "plant/readers/gspt/GsptReader.h"

#include "gspt/ModelFile.h"
#include "plant/Dispatcher.h"
#include "plant/ObjectIdCounter.h"
#include "plant/Texture.h"

#include <boost/numeric/conversion/cast.hpp>

#include <cstring>
#include <limits>
#include <stdexcept>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

namespace {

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
    if (mesh.GetTextures().empty())
        throw std::runtime_error("GSPT mesh without texture");
    boost::shared_ptr<Surface> surface = MakeSurface(mesh);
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
    if (s >= FromBits(0x3F7FFFFE))
        return std::numeric_limits<float>::max();
    return (1.0f / (1.0f - s) - 1.0f) * 100.0f;
}

boost::shared_ptr<Texture> MakeGsptTexture(const Base::Image::ImageRgbaPremultiplied& image, std::int32_t id)
{
    std::vector<PixelRgba> pixels;
    pixels.reserve(image.GetPixels().size());
    for (const Base::Image::PixelRgbaPremultiplied& in : image.GetPixels())
    {
        const unsigned alpha = in.channels[3];
        PixelRgba out{0, 0, 0, static_cast<std::uint8_t>(alpha)};
        if (alpha != 0)
        {
            out.r = boost::numeric_cast<std::uint8_t>(in.channels[0] * 255u / alpha);
            out.g = boost::numeric_cast<std::uint8_t>(in.channels[1] * 255u / alpha);
            out.b = boost::numeric_cast<std::uint8_t>(in.channels[2] * 255u / alpha);
        }
        pixels.push_back(out);
    }
    // The pixels are plain now, and so is the chain: the premultiplied filter would clamp every
    // colour to alpha and darken semi-transparent texels from level 1 on.
    return boost::shared_ptr<Texture>(new Texture(std::make_unique<TextureData>(
        std::move(pixels), MipmapSize{image.GetWidth(), image.GetHeight()}, id, 0.0f, 0.0f, false, 1.0f)));
}

void LoadGspt(ModelVariant& variant, Assets::File& file, bool* hasBillboardCloudLod,
              std::unique_ptr<FileFormatSpecificModelData>* formatData)
{
    std::unique_ptr<::Orvelin::Gspt::Data::IModel> model = ::Orvelin::Gspt::Data::LoadModel(file);
    if (!model)
        throw std::runtime_error("unknown GSPT model file");
    formatData->reset(new GsptModelData(std::move(model)));
    const ::Orvelin::Gspt::Data::IModel& loaded = *static_cast<GsptModelData&>(**formatData).GetModel();

    *hasBillboardCloudLod = false;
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
