/*
 * Reads a LIPF XML document into a plant model. LoadLipf resets the variant to one empty level,
 * starts the XML toolkit and parses the file. ReadDocument then checks the root and reads the
 * materials and the skeleton into a fresh LipfModelData. It generates branch and leaf geometry
 * into an OrvMesh bound to that data and lets it create the meshes. The data replaces formatData
 * only after all of that, so any reported problem returns with formatData unchanged.
 */
#include "plant/readers/lipf/LipfReader.h"

#include "assets/File.h"
#include "plant/Dispatcher.h"
#include "plant/Extensions.h"
#include "plant/readers/Companion.h"
#include "plant/readers/lipf/LipfModelData.h"
#include "plant/readers/lipf/LipfSkeleton.h"
#include "plant/readers/lipf/LipfText.h"
#include "plant/readers/lipf/OrvMesh.h"
#include "plant/readers/xml/XmlDocument.h"
#include "skel/MeshGenerator.h"
#include "skel/Query.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

using xercesc::DOMNode;

namespace {

// Up to three colour components from the element's text; those not present keep their default.
void ReadColour(const DOMNode* element, std::array<float, 3>& colour)
{
    // FindChild gives null for an absent element, and the colour then keeps its defaults.
    if (!element)
        return;
    NumberStream numbers(GetText(element));
    numbers.Read(colour.data(), 3);
}

LipfMaterial ReadMaterial(const DOMNode* element)
{
    LipfMaterial material;
    ReadColour(FindChild(element, "diffuse"), material.diffuse);
    ReadColour(FindChild(element, "specular"), material.specular);
    // Without shine the default 0 stays; without texture the name stays empty.
    if (const DOMNode* shine = FindChild(element, "shine"))
        material.shine = TextToFloat(GetText(shine));
    if (const DOMNode* texture = FindChild(element, "texture"))
        material.texture = GetText(texture);
    return material;
}

// Every "material" of the first "material_list"; false after the one-word report when one of them
// has no attribute map or no id.
bool ReadMaterials(const DOMNode* root, LipfModelData& data)
{
    // Only the first material_list is read; a document without one has no materials and still
    // loads.
    const DOMNode* list = FindChild(root, "material_list");
    if (!list)
        return true;
    for (const DOMNode* child : ChildElements(list, "material"))
    {
        if (!child->getAttributes())
        {
            // The two reports differ only in the exclamation mark: a missing attribute map versus
            // a missing id. Returning false makes ReadDocument stop before the skeleton.
            std::cout << "Error!" << std::endl;
            return false;
        }
        std::string id;
        if (!GetAttribute(child, "id", id))
        {
            std::cout << "Error" << std::endl;
            return false;
        }
        data.AddMaterial(TextToInt(id), ReadMaterial(child));
    }
    return true;
}

// The faces WriteTo writes for these levels: a face of level L >= 1 becomes corners x 4^(L-1)
// quads, one of level 0 stays itself, one of negative level is not written.
std::uint64_t RefinedFaces(const skel::Mesh& mesh, const std::vector<int>& levels)
{
    assert(levels.size() == mesh.Faces().size());
    std::uint64_t total = 0;
    for (std::size_t f = 0; f < levels.size(); ++f)
    {
        // Levels above the mesh's maximum count as the maximum, and the shift is done in 64 bits.
        // Example: a quad at level 3 adds 4 << 4 = 64 faces, and a triangle at level 2 adds 3 << 2
        // = 12.
        const int level = std::min(levels[f], skel::Mesh::kMaxSubdivisionLevel);
        if (level == 0)
            total += 1;
        else if (level > 0)
            total += std::uint64_t(mesh.Faces()[f].cornerCount) << (2 * (level - 1));
    }
    return total;
}

// Branch tubes, forks and leaves of the skeleton, refined once per face, into the sink.
// Refinement multiplies every branch face up to 64 times: the plant is refused before that
// memory is taken when it would pass the budget.
void GenerateGeometry(const skel::Skeleton& skeleton, OrvMesh& sink)
{
    std::cout << "LIPF: Prepare Query..." << std::endl;
    skel::SimpleQuery query;
    query.Prepare(skeleton);
    std::cout << "LIPF: Create Geometry..." << std::endl;
    query.Init();
    skel::Mesh mesh;
    std::vector<int> faceLevels;
    skel::MeshGenerator generator(query, mesh, faceLevels, 2);
    generator.Generate(skeleton);
    // The budget is checked between Generate and WriteTo, where the refined faces are written, so
    // a refused plant never allocates them.
    if (RefinedFaces(mesh, faceLevels) > kMaxLipfRefinedFaces)
        throw std::runtime_error("LIPF Error: the plant refines to more than " + std::to_string(kMaxLipfRefinedFaces) +
                                 " faces!");
    std::vector<int> vertexMap;
    mesh.WriteTo(sink, faceLevels, vertexMap);
}

void ReadDocument(const XmlDocument& document, std::unique_ptr<FileFormatSpecificModelData>& formatData,
                  CompanionImages& images, ModelVariant& variant)
{
    if (!document.GetDocument())
    {
        std::cerr << "LIPF Error: Can't parse into DOM!" << std::endl;
        return;
    }
    const DOMNode* root = document.GetRoot();
    if (!root)
    {
        std::cerr << "LIPF Error: Empty XML Document!" << std::endl;
        return;
    }
    if (!TextEquals(root->getNodeName(), "LIPF"))
    {
        std::cerr << "LIPF Error: No valid file, root node name mismatch!" << std::endl;
        return;
    }

    auto data = std::make_unique<LipfModelData>();
    // The OrvMesh refers to the data. Moving the unique_ptr into formatData later leaves the
    // object where it is, so the reference stays valid.
    OrvMesh mesh(*data);
    if (!ReadMaterials(root, *data))
        return;

    std::cout << "LIPF: Loading..." << std::endl;
    const DOMNode* plant = FindChild(root, "plant");
    if (!plant)
    {
        std::cerr << "LIPF Error: Plant not found!" << std::endl;
        return;
    }
    const DOMNode* skeletonRoot = FindChild(plant, "root");
    if (!skeletonRoot)
    {
        std::cerr << "LIPF Error: Root Node not found!" << std::endl;
        return;
    }
    ReadLipfRoot(data->skeleton, skeletonRoot);

    // With the mesh loader disabled no geometry is generated, yet CreateMeshes still runs and the
    // skeleton and materials are kept.
    if (IsMeshLoaderEnabled())
        GenerateGeometry(data->skeleton, mesh);
    mesh.CreateMeshes(images, variant);
    formatData = std::move(data);
}

} // namespace

bool IsLipfFile(Assets::File& file)
{
    return IsXmlFileWithRoot(file, "LIPF");
}

void LoadLipf(std::unique_ptr<FileFormatSpecificModelData>& formatData, Assets::File& file, Assets::Loader& loader,
              ModelVariant& variant, bool& hasBillboardCloudLod)
{
    // This share is local to the call, so images are shared only within this one load.
    ImageShare share;
    LoadLipf(formatData, file, loader, share, variant, hasBillboardCloudLod);
}

void LoadLipf(std::unique_ptr<FileFormatSpecificModelData>& formatData, Assets::File& file, Assets::Loader& loader,
              ImageShare& share, ModelVariant& variant, bool& hasBillboardCloudLod)
{
    CompanionImages images(share, loader, file, std::string(), kLipfError);
    std::cout << "Load LIPF!" << std::flush << std::endl;
    // Both are set before anything can fail, so every return leaves the flag false and exactly one
    // level. Assign drops any levels already there.
    hasBillboardCloudLod = false;
    variant.assign(1, LodLevel());

    // The document is declared inside the try, so it is destroyed before the platform that started
    // the toolkit.
    const XmlPlatform platform("LIPF ERROR: XML toolkit teardown error: ");
    if (!platform.Started())
        return;
    try
    {
        const XmlDocument document(file);
        ReadDocument(document, formatData, images, variant);
    }
    catch (...)
    {
        // Every exception from parsing or reading, the refinement budget included, goes through
        // RethrowXmlError with the two message prefixes.
        RethrowXmlError("LIPF Error: Error parsing file: ", "LIPF ERROR: Encountered DOM Exception: ");
    }
}

namespace Lipf {

bool Accepts(Assets::File& file)
{
    return IsLipfFile(file);
}

void Read(const ReaderCall& call)
{
    // Uses the image share the call carries instead of a local one.
    LoadLipf(*call.formatData, call.file, call.loader, call.images, call.variant, *call.hasBillboardCloudLod);
}

} // namespace Lipf

}}}} // namespace Orvelin::API::Plant::Loader
