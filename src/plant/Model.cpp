#include "plant/Model.h"

#include "plant/Dispatcher.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace Orvelin { namespace API { namespace Plant {

FileFormatSpecificModelData::~FileFormatSpecificModelData() = default;

Model::Model(ModelHandle cell, View* view, Assets::File& file, Assets::Loader& loader)
    : Model(cell, view, file, loader, nullptr, 0)
{
}

Model::Model(ModelHandle cell, View* view, Assets::File& file, Assets::Loader& loader,
             const ReaderEntry* readers, std::size_t readerCount)
    : cell(cell), view(view), boxMin{FLT_MAX, FLT_MAX, FLT_MAX}, boxMax{-FLT_MAX, -FLT_MAX, -FLT_MAX},
      hasBillboardCloudLod(false), lodBase(0)
{
    if (!readers)
        readers = GetReaders(readerCount);
    Load(file, loader, readers, readerCount);
    ComputeBoundingBox(variants.front(), boxMin, boxMax);
}

Model::~Model()
{
    // The format data may refer to meshes; it goes first.
    formatData.reset();
}

const LodLevel& Model::GetLevel(std::size_t level) const
{
    const ModelVariant& variant = variants.front();
    if (level >= variant.size())
        throw std::out_of_range("invalid lod level");
    return variant[level];
}

std::vector<const Mesh*> Model::GetMeshes(std::size_t level) const
{
    std::vector<const Mesh*> meshes;
    for (const boost::shared_ptr<Mesh>& mesh : GetLevel(level))
        meshes.push_back(mesh.get());
    return meshes;
}

void Model::ComputeBoundingBox(const ModelVariant& variant, float min[3], float max[3])
{
    for (int i = 0; i < 3; ++i)
    {
        min[i] = FLT_MAX;
        max[i] = -FLT_MAX;
    }
    if (variant.empty())
        return;
    for (const boost::shared_ptr<Mesh>& mesh : variant.front())
    {
        const MeshVertex* vertices = nullptr;
        std::size_t count = 0;
        mesh->GetVertices(vertices, count);
        for (std::size_t v = 0; v < count; ++v)
            ExtendBoundingBox(min, max, vertices[v].position);
    }
}

namespace {

// The next float above a finite v; the smallest subnormal above either zero; infinities stay.
float NextAbove(float v)
{
    if (std::isinf(v))
        return v;
    if (v == 0.0f)
        return std::nextafter(0.0f, 1.0f);
    return std::nextafter(v, HUGE_VALF);
}

} // namespace

void ExtendBoundingBox(float min[3], float max[3], const float point[3])
{
    for (int i = 0; i < 3; ++i)
    {
        const float v = point[i];
        if (min[i] > v)
            min[i] = v;
        if (v >= max[i])
            max[i] = NextAbove(v);
    }
}

}}} // namespace Orvelin::API::Plant
