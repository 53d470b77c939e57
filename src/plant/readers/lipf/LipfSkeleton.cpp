#include "plant/readers/lipf/LipfSkeleton.h"

#include "Base/Math/NormalizeVector.h"
#include "plant/readers/lipf/LipfText.h"
#include "plant/readers/xml/XmlDocument.h"
#include "skel/Mesh.h"
#include "skel/Skeleton.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

using xercesc::DOMNode;

namespace {

// A document element still to be read, with the skeleton object it belongs to.
struct Pending
{
    enum Kind { Internode, Node, Leaf } kind;
    const DOMNode* element;
    skel::Node* node;           // parent of an internode
    skel::Internode* internode; // parent of a node or leaf
};

// The values of the required attributes in order; false (after the element's one-word report)
// when the element has no attribute map or lacks one of them.
bool RequiredAttributes(const DOMNode* element, std::initializer_list<const char*> names,
                        std::vector<std::string>& values)
{
    if (!element->getAttributes())
    {
        std::cout << "Error!" << std::endl;
        return false;
    }
    values.assign(names.size(), std::string());
    std::size_t k = 0;
    for (const char* name : names)
        if (!GetAttribute(element, name, values[k++]))
        {
            std::cout << "Error" << std::endl;
            return false;
        }
    return true;
}

// Up to three floats from an attribute value; components not present are 0.
skel::float3 ReadFloat3(const std::string& text)
{
    float xyz[3] = {0.0f, 0.0f, 0.0f};
    NumberStream(text).Read(xyz, 3);
    return skel::float3{xyz[0], xyz[1], xyz[2]};
}

std::unique_ptr<skel::Node> CreateNode(const DOMNode* element)
{
    std::vector<std::string> a;
    if (!RequiredAttributes(element, {"radius", "tex_v", "matid"}, a))
        return nullptr;
    return std::make_unique<skel::Node>(TextToInt(a[2]), TextToFloat(a[1]), TextToFloat(a[0]));
}

// Schedules the child elements of element that belong to the skeleton so that they are read in
// document order: a node's children are its internodes, an internode's its nodes and leaves.
void PushChildren(std::vector<Pending>& pending, const DOMNode* element, skel::Node* node, skel::Internode* internode)
{
    const std::size_t first = pending.size();
    for (const DOMNode* child : ChildElements(element))
    {
        const XMLCh* name = child->getNodeName();
        if (node && TextEquals(name, "internode"))
            pending.push_back({Pending::Internode, child, node, nullptr});
        else if (internode && TextEquals(name, "node"))
            pending.push_back({Pending::Node, child, nullptr, internode});
        else if (internode && TextEquals(name, "leaf"))
            pending.push_back({Pending::Leaf, child, nullptr, internode});
    }
    // The last pushed is read first.
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
}

skel::Internode* ReadInternode(skel::Node& parent, const DOMNode* element)
{
    std::vector<std::string> a;
    if (!RequiredAttributes(element, {"dir", "radius", "level", "tex_v", "matid"}, a))
        return nullptr;
    parent.internodes.push_back(std::make_unique<skel::Internode>(ReadFloat3(a[0]), TextToInt(a[4]),
                                                                  TextToFloat(a[3]), TextToFloat(a[1]),
                                                                  TextToInt(a[2])));
    return parent.internodes.back().get();
}

skel::Node* ReadNode(skel::Internode& parent, const DOMNode* element)
{
    std::unique_ptr<skel::Node> node = CreateNode(element);
    if (!node)
        return nullptr;
    parent.node = std::move(node); // a second "node" replaces the first with all below it
    return parent.node.get();
}

// Reads everything pending, depth first, each parent's children in document order.
void ReadPending(std::vector<Pending> pending)
{
    while (!pending.empty())
    {
        const Pending next = pending.back();
        pending.pop_back();
        switch (next.kind)
        {
        case Pending::Internode:
            if (skel::Internode* internode = ReadInternode(*next.node, next.element))
                PushChildren(pending, next.element, nullptr, internode);
            break;
        case Pending::Node:
            if (skel::Node* node = ReadNode(*next.internode, next.element))
                PushChildren(pending, next.element, node, nullptr);
            break;
        case Pending::Leaf:
            ReadLipfLeaf(*next.internode, next.element);
            break;
        }
    }
}

// The leaf's placement: "xform" read over the identity, else the frame origin, dir, normal.
skel::Matrix LeafTransform(const DOMNode* element)
{
    skel::Matrix m;
    std::string text;
    if (GetAttribute(element, "xform", text))
    {
        NumberStream(text).Read(m.data(), 16);
        return m;
    }
    std::string origin, dir, normal;
    GetAttribute(element, "origin", origin);
    GetAttribute(element, "dir", dir);
    GetAttribute(element, "normal", normal);
    const skel::float3 o = ReadFloat3(origin);
    const skel::float3 d = ReadFloat3(dir);
    const skel::float3 n = ReadFloat3(normal);
    const Base::Math::Float3 e = Base::Math::NormalizedVector({d.x, d.y, d.z});
    const float s[3] = {e[1] * n.z - e[2] * n.y, e[2] * n.x - e[0] * n.z, e[0] * n.y - e[1] * n.x};
    const float values[16] = {s[0], s[1], s[2], 0.0f, d.x, d.y, d.z, 0.0f, n.x, n.y, n.z, 0.0f, o.x, o.y, o.z, 1.0f};
    return skel::Matrix(values);
}

// Polygons of a leaf "mesh": a corner count, that many indices and (u, v) pairs, one material id.
// Only polygons of 3 to 5 corners with every corner a vertex of the mesh are kept; others are
// consumed and dropped. A corner stream that
// runs out ends the reading: the polygon would have corners without values.
void ReadLeafPolygons(const DOMNode* polygonsElement, const DOMNode* indicesElement, const DOMNode* textureElement,
                      const DOMNode* matidElement, skel::Mesh& mesh)
{
    NumberStream polygons(GetText(polygonsElement));
    NumberStream indices(GetText(indicesElement));
    NumberStream texture(GetText(textureElement));
    NumberStream matids(GetText(matidElement));
    std::vector<int> corners;
    std::vector<float> uv;
    while (polygons.Good())
    {
        int count = 0;
        if (!polygons.Read(count))
            return;
        const bool kept = count >= 3 && count <= skel::Mesh::kMaxCorners;
        corners.clear();
        uv.clear();
        for (int k = 0; k < count; ++k)
        {
            int index = 0;
            if (!indices.Read(index))
                return;
            if (kept)
                corners.push_back(index);
        }
        for (int k = 0; k < count; ++k)
        {
            float pair[2];
            if (texture.Read(pair, 2) != 2)
                return;
            if (kept)
                uv.insert(uv.end(), pair, pair + 2);
        }
        int material = -1;
        if (!matids.Read(material))
            material = -1;
        // The leaf mesh refuses a corner that names no vertex read before (negative or past the
        // end); the polygon is dropped, but not silently.
        if (kept && !skel::EmitPolygon(uv, corners, mesh, material))
            std::cout << "LIPF Error: Vertex Index remapping failed!" << std::endl;
    }
}

skel::Mesh LeafMesh(const DOMNode* element)
{
    skel::Mesh mesh;
    if (const DOMNode* meshElement = FindChild(element, "mesh"))
    {
        const DOMNode* vertices = FindChild(meshElement, "vertices");
        const DOMNode* polygons = FindChild(meshElement, "polygons");
        const DOMNode* indices = FindChild(meshElement, "indices");
        const DOMNode* texture = FindChild(meshElement, "texture");
        const DOMNode* matid = FindChild(meshElement, "matid");
        if (!vertices || !polygons || !indices || !texture || !matid)
            return mesh;
        NumberStream positions(GetText(vertices));
        while (positions.Good())
        {
            float p[3] = {0.0f, 0.0f, 0.0f};
            if (positions.Read(p, 3) == 3)
                mesh.AddVertex(skel::float3{p[0], p[1], p[2]});
        }
        ReadLeafPolygons(polygons, indices, texture, matid, mesh);
        return mesh;
    }
    // No mesh of its own: the unit quad standing on the leaf's origin.
    int material = -1;
    std::string matid;
    if (!GetAttribute(element, "matid", matid) || !NumberStream(matid).Read(material))
        material = -1;
    mesh.AddVertex(skel::float3{1.0f, 1.0f, 0.0f});
    mesh.AddVertex(skel::float3{-1.0f, 1.0f, 0.0f});
    mesh.AddVertex(skel::float3{-1.0f, 0.0f, 0.0f});
    mesh.AddVertex(skel::float3{1.0f, 0.0f, 0.0f});
    mesh.AddQuad(3, 2, 1, 0, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, material);
    return mesh;
}

} // namespace

void ReadLipfRoot(skel::Skeleton& skeleton, const DOMNode* root)
{
    std::unique_ptr<skel::Node> node = CreateNode(root);
    if (!node)
        return;
    skeleton.root = std::move(node);
    // Only the first internode of the root is part of the plant.
    if (const DOMNode* internode = FindChild(root, "internode"))
        ReadLipfInternodes(*skeleton.root, internode);
}

void ReadLipfNode(skel::Internode& internode, const DOMNode* node)
{
    ReadPending({{Pending::Node, node, nullptr, &internode}});
}

void ReadLipfInternodes(skel::Node& node, const DOMNode* internode)
{
    ReadPending({{Pending::Internode, internode, &node, nullptr}});
}

void ReadLipfLeaf(skel::Internode& internode, const DOMNode* leaf)
{
    if (!leaf->getAttributes())
    {
        std::cout << "Error!" << std::endl;
        return;
    }
    std::string unused;
    const bool framed = GetAttribute(leaf, "origin", unused) && GetAttribute(leaf, "dir", unused) &&
                        GetAttribute(leaf, "normal", unused) && GetAttribute(leaf, "matid", unused);
    if (!GetAttribute(leaf, "xform", unused) && !framed)
    {
        std::cout << "Error" << std::endl;
        return;
    }
    const skel::Matrix transform = LeafTransform(leaf);
    internode.leaves.push_back(std::make_unique<skel::Leaf>(transform, LeafMesh(leaf)));
}

}}}} // namespace Orvelin::API::Plant::Loader
