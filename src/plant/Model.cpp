/*
 * Loads one plant model through a table of format readers, then derives everything level-of-detail
 * selection reads from the first variant: its bounding box and the LodInputs block. Queries go
 * through GetLevel, which checks the index against the first variant only; GetMeshes and
 * ComputeBoundingBox walk the shared mesh pointers without taking ownership.
 */
#include "plant/Model.h"

#include "plant/Dispatcher.h"

#include <stdexcept>

namespace Orvelin { namespace API { namespace Plant {

FileFormatSpecificModelData::~FileFormatSpecificModelData() = default;

Model::Model(ModelHandle cell, View* view, Assets::File& file, Assets::Loader& loader)
    : Model(cell, view, file, loader, nullptr, 0)
{
}

Model::Model(ModelHandle cell, View* view, Assets::File& file, Assets::Loader& loader,
             const ReaderEntry* readers, std::size_t readerCount)
    : cell(cell), view(view), hasBillboardCloudLod(false), lodBase(0)
{
    // A null table falls back to the one GetReaders returns.
    if (!readers)
        readers = GetReaders(readerCount);
    Load(file, loader, readers, readerCount);
    // Both lines read the first variant, so Load is expected to leave at least one. Example for
    // lod: a lodBase of 4 gives inverseBase 0.125.
    box = ComputeBoundingBox(variants.front());
    lod = {variants.front().size(), 0.5f / static_cast<float>(lodBase), box.GetExtent(2), box.GetMax()[2]};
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
    // The raw pointers stay valid only while the model's shared_ptrs hold the meshes.
    for (const boost::shared_ptr<Mesh>& mesh : GetLevel(level))
        meshes.push_back(mesh.get());
    return meshes;
}

BoundingBox Model::ComputeBoundingBox(const ModelVariant& variant)
{
    BoundingBox box;
    if (variant.empty())
        return box;
    // Only level 0 counts; coarser levels and other variants never widen the box.
    for (const boost::shared_ptr<Mesh>& mesh : variant.front())
    {
        const MeshVertex* vertices = nullptr;
        std::size_t count = 0;
        mesh->GetVertices(vertices, count);
        for (std::size_t v = 0; v < count; ++v)
            box.Extend(BoundingBox::Point(vertices[v].position[0], vertices[v].position[1], vertices[v].position[2]));
    }
    return box;
}

}}} // namespace Orvelin::API::Plant
