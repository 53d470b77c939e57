#pragma once
// The material groups of a COLLADA document and their look: each material resolved through the
// document's material, effect and image libraries to a diffuse colour and a texture, which become
// its group's surface and reflectivity texture.
#include "plant/Mesh.h"
#include "plant/Texture.h"
#include "plant/readers/collada/ColladaReferences.h"

#include <boost/shared_ptr.hpp>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

class CompanionImages;

// The triangles of one material, across all geometries and instances that use it.
struct MyMesh
{
    std::vector<MeshVertex> vertices;
    std::vector<MorphVertex> morphVertices; // never filled here
    std::vector<Triangle> triangles;
    boost::shared_ptr<Surface> surface;
    boost::shared_ptr<Texture> texture; // becomes the mesh's reflectivity texture
    boost::shared_ptr<Texture> normalMap;
    boost::shared_ptr<Texture> objectSpaceNormalMap;
};

// material id -> its group, ordered by id.
using MaterialGroupTable = std::map<std::string, std::shared_ptr<MyMesh>>;

// The group of the primitives that name no material or whose geometry binds none. They take the
// defaults of a material missing from the library (white, a one-pixel white texture).
constexpr const char* kDefaultMaterialId = "";

// A new one-pixel texture of the colour (components clamped to 0..1, then times 255 truncated).
boost::shared_ptr<Texture> CreateColorTexture(float red, float green, float blue);

// Resolves materials through the document's material, effect and image libraries (every library
// of each kind, in document order). Each library is indexed once, each material and each effect
// resolved once, and each image's file loaded once (a failure named once), however many groups,
// materials, effects or surfaces use them, so the work never grows with the product of the
// libraries' sizes.
class MaterialResolver
{
public:
    // root: the document element.
    MaterialResolver(CompanionImages& images, ColladaReferences& references, const xercesc::DOMNode* root);

    // The surface and texture of a new group of the material; false (and the defaults) where the
    // document has materials but none of that id, which the caller names.
    bool Resolve(const std::string& materialId, MyMesh& group);

    // The surface and texture of the default material, which primitives without a bound material
    // take: those of a material missing from the library.
    void ResolveDefault(MyMesh& group) const;

private:
    // Diffuse colour and texture of an effect; white and none by default.
    struct Look
    {
        float diffuse[3] = {1.0f, 1.0f, 1.0f};
        boost::shared_ptr<Texture> texture;
    };

    // A material id's look (the default one for what is not found) and whether the id was found.
    struct Material
    {
        const Look* look;
        bool found;
    };

    using ById = std::map<std::string, const xercesc::DOMNode*>;

    static void Apply(const Look& look, MyMesh& group);
    void IndexLibrary(const char* library, const char* element, ById& index);
    void Index();
    const Material& MaterialLook(const std::string& materialId);
    Material FindMaterial(const std::string& materialId);
    void ResolveEffect(const xercesc::DOMNode* effect, Look& look);
    boost::shared_ptr<Texture> ResolveTexture(const xercesc::DOMNode* profile, const xercesc::DOMNode* texture);
    boost::shared_ptr<Texture> ImageTexture(const std::string& imageId, const xercesc::DOMNode* image);
    boost::shared_ptr<Texture> LoadImage(const std::string& imageId, const xercesc::DOMNode* image);
    boost::shared_ptr<Texture> LoadImage(const std::string& imageId, const std::string& name);

    CompanionImages& images;
    ColladaReferences& references;
    const xercesc::DOMNode* root;
    bool indexed = false;
    bool hasMaterials = false;
    ById materials, effects, imageNodes;
    std::map<std::string, Material> materialLooks;
    std::map<const xercesc::DOMNode*, Look> looks; // by effect
    std::map<const xercesc::DOMNode*, boost::shared_ptr<Texture>> textures; // by image; null: none
    std::set<std::string> unresolved; // texture names reported as naming no image
    const Look defaultLook{};
};

}}}} // namespace Orvelin::API::Plant::Loader
