#pragma once
// One loaded plant: variants of level-of-detail levels of shared meshes, the bounding box of the
// finest level and what the file format keeps beyond meshes.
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
    const float* GetBoundingBoxMin() const { return boxMin; }
    const float* GetBoundingBoxMax() const { return boxMax; }
    bool HasBillboardCloudLod() const { return hasBillboardCloudLod; }
    std::int32_t GetLodBase() const { return lodBase; }
    FileFormatSpecificModelData* GetFormatData() const { return formatData.get(); }

    // Continuous level of detail of variant for a size factor (level-of-detail selection).
    float GetLodLevel(std::size_t variant, float size) const;

    // Box over every vertex of level 0: minimum and maximum, the empty box (+FLT_MAX, -FLT_MAX)
    // for a variant without levels.
    static void ComputeBoundingBox(const ModelVariant& variant, float min[3], float max[3]);

private:
    void Load(Assets::File& file, Assets::Loader& loader, const ReaderEntry* readers, std::size_t readerCount);

    ModelHandle cell;
    View* view;
    std::vector<ModelVariant> variants;
    float boxMin[3];
    float boxMax[3];
    bool hasBillboardCloudLod;
    std::int32_t lodBase;
    std::unique_ptr<FileFormatSpecificModelData> formatData;
};

// Grows the box to hold point. The maximum becomes the next float above a coordinate at or above
// it, so every point lies strictly below the maximum; NaN coordinates change nothing.
void ExtendBoundingBox(float min[3], float max[3], const float point[3]);

}}} // namespace Orvelin::API::Plant
