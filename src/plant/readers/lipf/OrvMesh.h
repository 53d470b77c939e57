#pragma once
// The mesh sink of the LIPF reader: collects the generated polygons of the whole plant, sums one
// normal per position over every face that uses it, sorts the polygons into one group per
// material, splits positions into group vertices by texture coordinate, and finally turns every
// group whose material the document defines into one plant mesh.
#include "plant/Mesh.h"
#include "plant/Model.h"
#include "skel/Mesh.h"

#include <boost/shared_ptr.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace Orvelin { namespace API {
namespace Assets { class File; class Loader; }
namespace Plant { namespace Loader {

class LipfModelData;

class OrvMesh : public skel::MeshOutputAccessor
{
public:
    // The vertices, triangles and texture of one material while the plant is generated.
    struct MyMesh
    {
        std::vector<MeshVertex> vertices;
        std::vector<Triangle> triangles;
        boost::shared_ptr<Surface> surface;
        boost::shared_ptr<Texture> reflectivityTexture;
        // Position index -> group vertex index; equal keys in the order they were added.
        std::multimap<int, int> vertexMap;
    };

    // Takes its materials from data when the meshes are made; data must outlive this object.
    explicit OrvMesh(const LipfModelData& data);
    ~OrvMesh() override;

    // The new position's index; boost::numeric::positive_overflow past the int range.
    int AddVertex(const skel::float3& position) override;
    // Stores the polygon (a quad has i3 == i4, a triangle i2 == i3 == i4) and answers true. A
    // corner that is not a position added before drops the polygon with a report on standard
    // output, and the answer is false.
    bool AddPolygon(int i0, int i1, int i2, int i3, int i4, float u0, float v0, float u1, float v1, float u2,
                    float v2, float u3, float v3, float u4, float v4, int material) override;
    bool AddQuad(int i0, int i1, int i2, int i3, float u0, float v0, float u1, float v1, float u2, float v2,
                 float u3, float v3, int material) override;
    bool AddTriangle(int i0, int i1, int i2, float u0, float v0, float u1, float v1, float u2, float v2,
                     int material) override;

    // Appends to level 0 of variant one mesh per material that has triangles, in ascending
    // material id order, each with a new surface, its image texture (opened relative to file;
    // materials naming the same image share one texture) or the shared white texture. Image
    // errors pass to the caller, as does ImageBudgetExceeded. Empties the groups.
    bool CreateMeshes(Assets::File& file, Assets::Loader& loader, ModelVariant& variant);

    // Read access for tests and tools.
    const std::vector<std::array<float, 3>>& GetPositions() const { return positions; }
    const std::vector<std::array<float, 3>>& GetNormalSums() const { return normalSums; }
    const std::map<int, std::shared_ptr<MyMesh>>& GetGroups() const { return groups; }

private:
    int GroupVertex(MyMesh& group, int position, float u, float v);

    const LipfModelData* data;
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 3>> normalSums;
    std::map<int, std::shared_ptr<MyMesh>> groups;
};

// The one 1 x 1 white texture of every LIPF mesh without an image; made on first request.
boost::shared_ptr<Texture> GetLipfWhiteTexture();

}}}} // namespace Orvelin::API::Plant::Loader
