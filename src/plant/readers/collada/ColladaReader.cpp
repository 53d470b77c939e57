#include "plant/readers/collada/ColladaReader.h"

#include "assets/File.h"
#include "plant/Dispatcher.h"
#include "plant/ObjectIdCounter.h"
#include "plant/readers/Companion.h"
#include "plant/readers/collada/ColladaGeometry.h"
#include "plant/readers/collada/ColladaNumberCursor.h"
#include "plant/readers/collada/ColladaReferences.h"
#include "plant/readers/collada/ColladaScene.h"
#include "plant/readers/xml/XmlDocument.h"

#include <iostream>
#include <string>
#include <vector>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

using xercesc::DOMNode;

namespace {

// Starts the reader's messages and errors.
const char* const kColladaError = "COLLADA Error: ";

// Reports a frame error of the document; the load ends with what was built, which is nothing.
void FrameError(const char* text)
{
    std::cerr << kColladaError << text << std::endl;
}

// The up axis and unit scale of the document's "asset". Both are optional in COLLADA; without
// them the document is Y-up in metres.
void ReadAsset(const DOMNode* root, bool& upAxisY, double& scale)
{
    upAxisY = true;
    scale = 1.0;
    const DOMNode* asset = FindChild(root, "asset");
    if (!asset)
        return;
    if (const DOMNode* upAxis = FindChild(asset, "up_axis"))
        upAxisY = GetText(upAxis) == "Y_UP";
    std::string meter;
    const DOMNode* unit = FindChild(asset, "unit");
    if (unit && GetAttribute(unit, "meter", meter))
    {
        // The leading number, 0 when there is none; read without the process locale, which a
        // host may have set to one with a decimal comma.
        const std::vector<double> value = ReadColladaNumbers(meter);
        scale = value.empty() ? 0.0 : value.front();
    }
}

void ReadDocument(const XmlDocument& document, ModelVariant& variant, CompanionImages& images)
{
    if (!document.GetDocument())
        return FrameError("Can't parse into DOM!");
    const DOMNode* root = document.GetRoot();
    if (!root)
        return FrameError("Empty XML Document!");
    if (!TextEquals(root->getNodeName(), "COLLADA"))
        return FrameError("No valid file, root node name mismatch!");
    const DOMNode* scene = FindChild(root, "scene");
    if (!scene)
        return FrameError("Scene Node not found!");
    const DOMNode* sceneInstance = FindChild(scene, "instance_visual_scene");
    if (!sceneInstance)
        return FrameError("Visual Scene Instance not found!");
    std::string url;
    if (!GetAttribute(sceneInstance, "url", url) || url.empty())
        return FrameError("Visual Scene Instance URL not found!");
    // A scene in another document is named, not read: the libraries here are not its.
    ColladaReferences references;
    std::string sceneId;
    if (references.Get(sceneInstance, sceneId) == ColladaReferences::Url::Elsewhere)
        return;
    const std::vector<const DOMNode*> sceneLibraries = FindChildren(root, "library_visual_scenes");
    if (sceneLibraries.empty())
        return FrameError("Visual Scene library found!");

    // Every library of nodes, in document order: tools that merge documents leave several of a kind.
    MaterialBindingTable bindings;
    NodeGeometryTable nodeGeometries;
    NodeChildTable nodeChildren;
    ColladaSkippedElements skipped;
    for (const DOMNode* c : ChildElements(root))
        if (TextEquals(c->getNodeName(), "library_visual_scenes") || TextEquals(c->getNodeName(), "library_nodes"))
            CollectColladaNodes(c, bindings, nodeGeometries, nodeChildren, std::string(), references, skipped);

    const DOMNode* visualScene = nullptr;
    std::string id;
    for (const DOMNode* library : sceneLibraries)
        for (const DOMNode* c : ChildElements(library, "visual_scene"))
            if (!visualScene && GetAttribute(c, "id", id) && id == sceneId)
                visualScene = c;
    if (!visualScene)
    {
        std::cerr << "COLLADA Error: Visual Scene not found(" << url << ")!" << std::endl;
        return;
    }

    bool upAxisY = true;
    double scale = 1.0;
    ReadAsset(root, upAxisY, scale);

    InstanceTable instances;
    CollectColladaInstances(visualScene, nodeGeometries, nodeChildren, bindings, references, instances,
                            ColladaMatrix());
    MaterialGroupTable groups;
    BuildColladaGeometries(images, bindings, references, groups, upAxisY, root, instances, scale, skipped);
    skipped.Report(std::cerr);

    for (auto& entry : groups)
    {
        MyMesh& group = *entry.second;
        if (group.triangles.empty())
            continue;
        auto mesh = std::make_unique<MeshData>(std::move(group.vertices), std::vector<MorphVertex>(),
                                               std::move(group.triangles), ObjectIdCounter::Next(), 0, nullptr,
                                               group.surface, group.texture, nullptr, nullptr);
        variant.at(0).push_back(boost::shared_ptr<Mesh>(new Mesh(std::move(mesh))));
    }
    std::cout << "COLLADA : " << groups.size() << "meshes added!" << std::endl;
}

} // namespace

bool IsColladaFile(Assets::File& file)
{
    // XML makes the declaration optional, and some exporters leave it out: such a document is
    // parsed when its first markup is the root element.
    return (HasXmlDeclaration(file) || StartsWithRootElement(file, "COLLADA")) && ParsesWithRoot(file, "COLLADA");
}

void LoadCollada(ModelVariant& variant, Assets::File& file, Assets::Loader& loader, bool& hasBillboardCloudLod)
{
    ImageShare share;
    LoadCollada(variant, file, loader, share, hasBillboardCloudLod);
}

void LoadCollada(ModelVariant& variant, Assets::File& file, Assets::Loader& loader, ImageShare& share,
                 bool& hasBillboardCloudLod)
{
    CompanionImages images(share, loader, file, std::string(), kColladaError);
    hasBillboardCloudLod = false;
    variant.assign(1, LodLevel());

    const XmlPlatform platform("COLLADA ERROR: XML toolkit teardown error: ");
    if (!platform.Started())
        return;
    try
    {
        const XmlDocument document(file);
        ReadDocument(document, variant, images);
    }
    catch (...)
    {
        RethrowXmlError("COLLARA Error: Error parsing file: ", "Encountered DOM Exception: ");
    }
}

namespace Collada {

bool Accepts(Assets::File& file)
{
    return IsColladaFile(file);
}

void Read(const ReaderCall& call)
{
    LoadCollada(call.variant, call.file, call.loader, call.images, *call.hasBillboardCloudLod);
}

} // namespace Collada

}}}} // namespace Orvelin::API::Plant::Loader
