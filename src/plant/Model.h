#pragma once
// One loaded plant: variants of level-of-detail levels of shared meshes, the bounding box of the
// finest level and what the file format keeps beyond meshes.
#include "Base/Geometry/BoundingBox.h"
#include "plant/Handles.h"
#include "plant/Mesh.h"

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Orvelin { namespace API { namespace Plant {

// What a format keeps with a model beyond its meshes; found again by dynamic_cast.
class FileFormatSpecificModelData
{
public:
    virtual ~FileFormatSpecificModelData();
};

// Meshes of one level of detail; the same mesh may appear in several levels and variants.
using LodLevel = std::vector<boost::shared_ptr<Mesh>>;
// Levels of one variant, level 0 the finest.
using ModelVariant = std::vector<LodLevel>;

struct ReaderEntry;

using BoundingBox = Base::Geometry::BoundingBox<float, 3>;

class Model
{
public:
    // The loading constructor is the format dispatcher: the readers in their fixed order.
    Model(ModelHandle cell, View* view, Assets::File& file, Assets::Loader& loader);
    // The same over another table of readers (tests).
    Model(ModelHandle cell, View* view, Assets::File& file, Assets::Loader& loader,
          const ReaderEntry* readers, std::size_t readerCount);
    ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    ModelHandle GetHandle() const { return cell; }
    const View& GetView() const { return *view; }
    // One variant, or two ("default", "leafless") for the formats that make both.
    const std::vector<ModelVariant>& GetVariants() const { return variants; }
    std::size_t GetNumLevels() const { return variants.front().size(); }
    // Level of the first variant; std::out_of_range "invalid lod level" past the last one.
    const LodLevel& GetLevel(std::size_t level) const;
    std::vector<const Mesh*> GetMeshes(std::size_t level) const;
    // Every vertex position of level 0 of the first variant lies in [min, max); the empty box
    // (+FLT_MAX, -FLT_MAX) when that level does not exist.
    const BoundingBox& GetBoundingBox() const { return box; }
    bool HasBillboardCloudLod() const { return hasBillboardCloudLod; }
    std::int32_t GetLodBase() const { return lodBase; }
    FileFormatSpecificModelData* GetFormatData() const { return formatData.get(); }

    // Continuous level of detail of variant for a size factor (level-of-detail selection).
    float GetLodLevel(std::size_t variant, float size) const;

    // Box over every vertex of level 0; the empty box for a variant without levels.
    static BoundingBox ComputeBoundingBox(const ModelVariant& variant);

private:
    // What level-of-detail selection reads for every instance and frame, gathered in one place
    // once the model is loaded.
    struct LodInputs
    {
        std::size_t levels;  // of the first variant
        float inverseBase;   // 0.5 / lodBase
        float height;        // z extent of the box
        float top;           // z of the box maximum
    };
    float LodLevelFromSize(float lastLevel, float size) const;
    friend class Instance;

    void Load(Assets::File& file, Assets::Loader& loader, const ReaderEntry* readers, std::size_t readerCount);

    ModelHandle cell;
    View* view;
    std::vector<ModelVariant> variants;
    BoundingBox box;
    bool hasBillboardCloudLod;
    std::int32_t lodBase;
    std::unique_ptr<FileFormatSpecificModelData> formatData;
    LodInputs lod;
};

}}} // namespace Orvelin::API::Plant
