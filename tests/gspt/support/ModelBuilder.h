/*
 * ModelTestAccess hands out references to the private members of the three model kinds and the two
 * tree kinds, and the Testing builders default-construct an object and then write through those
 * references. Small makers for textures, meshes, materials, samples, lines and primitives feed the
 * larger ones: MakeMeshSet uses MakeMesh, the tree makers use the line and primitive makers, and
 * the model makers join a mesh set to trees or billboard levels. Values depend only on the
 * arguments, since every texture is seeded from fixed numbers. Only the stored order of node sets
 * can vary between runs, and the fixedOrder and oneBranchEach flags remove that.
 */
#pragma once
// Builds small GSPT models of every kind with non-default values in every stored member, for the
// tests, the golden files and the benchmark. Models have no public constructor from parts that
// skips construction, so the builder fills their members through ModelTestAccess.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "gspt/BillboardCloudMesh.h"
#include "gspt/LineTree.h"
#include "gspt/Mesh.h"
#include "gspt/Model.h"
#include "gspt/ModelSpt.h"
#include "gspt/ModelTxfc.h"
#include "gspt/PointTree.h"

namespace Orvelin { namespace Gspt { namespace Data {

// Each accessor returns a reference to the member, so callers assign through it; pointers moved
// into unique_ptr members, and raw pointers pushed into the tree, level and node containers,
// belong to the model or tree from then on.
struct ModelTestAccess
{
    static std::unique_ptr<MeshSet>& MeshSetOf(Model& m) { return m.meshSet; }
    static Model::Trees& Trees(Model& m) { return m.trees; }
    // MakeModel's call with (3, 0.5, 10, 0.02) sets maxLevel 3, referenceLength 0.5, pixelFactor
    // 10 and maxModelError 0.02; referenceLength is wrapped as a LengthF.
    static void SetScalars(Model& m, float maxLevel, float referenceLength, float pixelFactor, float maxModelError)
    {
        m.maxLevel = maxLevel;
        m.referenceLength = Base::Math::LengthF(referenceLength);
        m.pixelFactor = pixelFactor;
        m.maxModelError = maxModelError;
    }
    static LodKeys& Keys(Model& m) { return m.lodKeys; }
    static Base::Geometry::BoundingBox3& Box(Model& m) { return m.boundingBox; }

    static std::unique_ptr<MeshSet>& MeshSetOf(ModelTxfc& m) { return m.meshSet; }
    static ModelTxfc::Levels& Levels(ModelTxfc& m) { return m.levels; }
    static LodKeys& Keys(ModelTxfc& m) { return m.lodKeys; }
    static Base::Geometry::BoundingBox3& Box(ModelTxfc& m) { return m.boundingBox; }
    static float& MaxModelError(ModelTxfc& m) { return m.maxModelError; }

    static std::unique_ptr<MeshSet>& MeshSetOf(ModelSpt& m) { return m.meshSet; }
    static std::unique_ptr<ModelSpt::EllipsoidTree>& TreeOf(ModelSpt& m) { return m.tree; }
    // The parameter order differs from the Model overload: pixelFactor comes first and maxLevel
    // third, so MakeModelSpt's call with (10, 0.5, 2, 0.04) sets pixelFactor 10 and maxLevel 2.
    static void SetScalars(ModelSpt& m, float pixelFactor, float referenceLength, float maxLevel, float maxModelError)
    {
        m.pixelFactor = pixelFactor;
        m.referenceLength = Base::Math::LengthF(referenceLength);
        m.maxLevel = maxLevel;
        m.maxModelError = maxModelError;
    }
    static LodKeys& Keys(ModelSpt& m) { return m.lodKeys; }
    static Base::Geometry::BoundingBox3& Box(ModelSpt& m) { return m.boundingBox; }

    static std::unique_ptr<LineLodNode>& Root(LineTree& t) { return t.root; }
    static LodKeys& Keys(LineTree& t) { return t.lodKeys; }
    // One accessor pair serves point trees of every primitive type P.
    template <class P>
    static typename PointTree<P>::Nodes& Nodes(PointTree<P>& t) { return t.nodes; }
    template <class P>
    static LodKeys& Keys(PointTree<P>& t) { return t.lodKeys; }
};

namespace Testing {

using Base::Math::LengthF;
using Position = Base::Math::Vector<LengthF, 3>;
using Texture = Base::Image::ImageRgbaPremultiplied;

inline Position Pos(float x, float y, float z) { return Position(x, y, z); }

// A premultiplied texture with varied texels; `opaque` makes every alpha 255.
inline Texture MakeTexture(unsigned width, unsigned height, std::uint32_t seed, bool opaque)
{
    Texture texture(width, height);
    std::uint32_t n = seed;
    // Each texel advances a 32-bit generator; unsigned arithmetic wraps, so a given seed always
    // yields the same texels.
    for (auto& texel : texture.GetPixels())
    {
        n = n * 1664525u + 1013904223u;
        // Alpha is taken from the top byte of the state unless the texture is opaque.
        const unsigned char a = opaque ? 255 : static_cast<unsigned char>(n >> 24);
        // Each colour channel is reduced modulo a + 1, so it never exceeds alpha, as premultiplied
        // colour requires; with a = 255 a channel can be any byte, and with a = 0 all channels are
        // 0.
        texel = Base::Image::PixelRgbaPremultiplied(static_cast<unsigned char>((n >> 8) % (a + 1u)),
                                                    static_cast<unsigned char>((n >> 16) % (a + 1u)),
                                                    static_cast<unsigned char>(n % (a + 1u)), a);
    }
    return texture;
}

// A mesh of `vertexCount` vertices in a strip, with one texture of width x height.
inline Mesh MakeMesh(float offset, bool transparent, unsigned vertexCount = 5, unsigned width = 3, unsigned height = 2)
{
    auto vertices = std::make_unique<Mesh::Vertices>();
    vertices->reserve(vertexCount);
    for (unsigned i = 0; i < vertexCount; ++i)
    {
        MeshVertex v;
        // f repeats every 1000 vertices, and i / 1000 lifts each further thousand by 1 in z, so
        // large strips keep distinct positions; for example i = 1003 with offset 1 gives f = 2.5
        // and position (2.5, -0.625, 2).
        const float f = float(i % 1000) * 0.5f + offset;
        v.position = Pos(f, -f * 0.25f, offset + float(i / 1000));
        v.normal = Base::Math::Vector3f(0.0f, 0.6f, 0.8f);
        v.texCoord = Base::Math::Vector2f(f * 0.125f, 1.0f - f * 0.0625f);
        // Alpha runs from 200 to 255 (200 + i % 56), so it never overflows an unsigned char.
        v.color = Base::Math::Vector4ub(10, 20, 30, static_cast<unsigned char>(200 + i % 56));
        v.alphaValues = Base::Math::Vector2f(0.25f, 0.75f);
        vertices->push_back(v);
    }
    auto triangles = std::make_unique<Mesh::Triangles>();
    // Writing i + 2 < vertexCount instead of i < vertexCount - 2 leaves the loop empty for 0, 1 or
    // 2 vertices rather than wrapping the unsigned subtraction; 5 vertices give (0,1,2), (1,2,3)
    // and (2,3,4).
    for (unsigned i = 0; i + 2 < vertexCount; ++i)
        triangles->push_back(Base::Math::Vector3u(i, i + 1, i + 2));
    auto textures = std::make_unique<Mesh::Textures>();
    // The seed uses the truncated offset, so each mesh of a set gets a different first texture;
    // only transparent meshes get varied alpha.
    textures->push_back(MakeTexture(width, height, 7u + unsigned(offset), !transparent));
    textures->push_back(MakeTexture(1, 1, 99u, true));
    return Mesh(std::move(vertices), std::move(triangles), Base::Math::Vector3f(0.5f, 0.25f, 0.125f),
                Base::Math::Vector3f(0.1f, 0.2f, 0.3f), 0.5f, std::move(textures), false);
}

// The first two meshes follow the requested size, one opaque and one transparent; the third is
// always 3 vertices (one triangle) with a 2x2 texture.
inline std::unique_ptr<MeshSet> MakeMeshSet(unsigned vertexCount = 5, unsigned textureSide = 3)
{
    auto meshes = std::make_unique<MeshSet::Meshes>();
    meshes->push_back(MakeMesh(1.0f, false, vertexCount, textureSide, textureSide));
    meshes->push_back(MakeMesh(3.0f, true, vertexCount, textureSide, textureSide));
    meshes->push_back(MakeMesh(5.0f, false, 3, 2, 2));
    return std::make_unique<MeshSet>(std::move(meshes), -1.0f, -2.0f, -3.0f, 4.0f, 5.0f, 6.0f);
}

// k changes red and both scalars, so materials built from different k compare unequal; k = 2 gives
// red 0.5, 3.5 and 0.25.
inline Material MakeMaterial(float k)
{
    return Material(Base::Image::PixelRgbf(0.25f * k, 0.5f, 0.75f), 1.5f + k, 0.125f * k);
}

inline std::unique_ptr<std::vector<PointSample>> MakeSamples(float k)
{
    auto samples = std::make_unique<std::vector<PointSample>>();
    samples->emplace_back(Pos(k, 1, 2), Base::Math::Vector3f(0, 0, 1), MakeMaterial(k), 2.0f);
    samples->emplace_back(Pos(-k, 3, 0.5f), Base::Math::Vector3f(1, 0, 0), MakeMaterial(k + 1), 0.5f);
    return samples;
}

// The line runs along z from (k, 0, 0) to (k, 0, 2 + k), so k = 3 gives a line of length 5.
inline Line MakeLine(float k)
{
    return Line(Pos(k, 0, 0), Pos(k, 0, 2 + k), LengthF(0.5f), LengthF(0.25f), MakeMaterial(k), 0.75f + k, -1.0f);
}

// A line tree: two top-level lines, one with a branch; one line made by a merge of two others.
// Branch sets are ordered by address, so their stored order changes from run to run; with
// `oneBranchEach` every set holds one node and the stored form is fixed (golden files).
inline std::unique_ptr<LineTree> MakeLineTree(IModel* owner, bool oneBranchEach = false)
{
    auto tree = std::make_unique<LineTree>();
    tree->SetOwner(owner);
    tree->SetTreeFloat(2.5f);
    auto root = LineLodNode::CreateRoot();
    auto first = std::make_unique<LineLodNode>(MakeLine(1), nullptr);
    auto second = std::make_unique<LineLodNode>(MakeLine(2), nullptr);
    // The merged node carries a level range and its two source lines as children, held by raw
    // pointer in its children list.
    auto merged = std::make_unique<LineLodNode>(MakeLine(3), nullptr);
    merged->SetLevelLow(1.0f);
    merged->SetLevelHigh(2.0f);
    merged->GetChildren().push_back(new LineLodNode(MakeLine(4), nullptr));
    merged->GetChildren().push_back(new LineLodNode(MakeLine(5), nullptr));
    // With oneBranchEach the nodes form the chain root, first, second, merged; otherwise the root
    // holds first and merged, and first holds second.
    if (oneBranchEach)
    {
        second->AddBranch(std::move(merged));
        first->AddBranch(std::move(second));
        root->AddBranch(std::move(first));
    }
    else
    {
        first->AddBranch(std::move(second));
        root->AddBranch(std::move(first));
        root->AddBranch(std::move(merged));
    }
    // The tree takes ownership of the whole node hierarchy here.
    ModelTestAccess::Root(*tree) = std::move(root);
    ModelTestAccess::Keys(*tree) = {LodKey(100.0f, 0.0f), LodKey(40.0f, 1.0f)};
    return tree;
}

inline PointPrimitives::Sphere MakeSphere(float k, bool withSamples)
{
    PointPrimitives::Sphere s;
    s.GetCenter() = Pos(k, 2 * k, -k);
    s.GetRadius() = LengthF(0.5f + k);
    s.GetMaterial() = MakeMaterial(k);
    // Without samples the sample set is left unset, as the point-tree tests need.
    if (withSamples)
        s.SetSamples(MakeSamples(k));
    return s;
}

inline PointPrimitives::Triangle MakeTriangle(float k, bool withSamples)
{
    PointPrimitives::Triangle t;
    t.GetCorner(0) = Pos(k, 0, 0);
    t.GetCorner(1) = Pos(0, k, 0);
    t.GetCorner(2) = Pos(0, 0, k);
    t.GetAxis(0) = Base::Math::Vector3f(1, 0, 0);
    t.GetAxis(1) = Base::Math::Vector3f(0, 1, 0);
    // This is the unit normal of the plane x + y + z = k through the three corners, with each
    // component equal to 1/sqrt(3).
    t.GetNormal() = Base::Math::Vector3f(0.57735026f, 0.57735026f, 0.57735026f);
    // This is the centroid of the three corners.
    t.GetCenter() = Pos(k / 3, k / 3, k / 3);
    t.GetExtent() = Base::Math::Vector<LengthF, 2>(k * 0.75f, k * 0.5f);
    t.GetMaterial() = MakeMaterial(k);
    t.SetFixedCorners(true);
    if (withSamples)
        t.SetSamples(MakeSamples(k));
    return t;
}

inline PointPrimitives::Ellipsoid MakeEllipsoid(float k)
{
    PointPrimitives::Ellipsoid e;
    e.GetCenter() = Pos(k, -k, 0.5f);
    e.GetExtents() = Pos(2 * k, k, 0.5f * k);
    e.GetInitialExtents() = Pos(k, k, k);
    e.GetOrientation() = Base::Math::Matrix3f::Identity();
    // The off-diagonal 0.25 keeps the orientation from being the identity, so a stored form must
    // carry the full matrix.
    e.GetOrientation()(0, 1) = 0.25f;
    e.GetMaterial() = MakeMaterial(k);
    // Five shape parameters rise by 0.5 each; k = 1 gives 2, 2.5, 3, 3.5 and 4.
    for (unsigned i = 0; i < 5; ++i)
        e.SetShapeParameter(i, 1.0f + 0.5f * float(i) + k);
    e.SetFlag(true);
    return e;
}

// Two top-level nodes, one of them made by a merge; with `oneTopNode` only the merged one, so
// that the stored order is fixed.
template <class P, class Make>
std::unique_ptr<PointTree<P>> MakePointTree(IModel* owner, Make make, bool oneTopNode = false)
{
    auto tree = std::make_unique<PointTree<P>>();
    tree->SetOwner(owner);
    auto& nodes = ModelTestAccess::Nodes(*tree);
    if (!oneTopNode)
        nodes.insert(new PointLodNode<P>(make(1.0f)));
    auto* merged = new PointLodNode<P>(make(2.0f), 1.5f);
    merged->SetLevelLow(3.0f);
    merged->GetChildren().push_back(new PointLodNode<P>(make(3.0f)));
    merged->GetChildren().push_back(new PointLodNode<P>(make(4.0f)));
    // The node set takes the raw pointer and owns the merged node with its two children.
    nodes.insert(merged);
    ModelTestAccess::Keys(*tree) = {LodKey(5.0f, 0.0f)};
    return tree;
}

// `fixedOrder`: every node set holds one node, so the stored bytes are the same in every run.
inline std::unique_ptr<Model> MakeModel(bool fixedOrder = false)
{
    auto model = std::make_unique<Model>();
    ModelTestAccess::MeshSetOf(*model) = MakeMeshSet();
    auto& trees = ModelTestAccess::Trees(*model);
    // release() hands each raw pointer to the model's tree list; every tree is given the model as
    // its owner before it is attached.
    trees.push_back(MakeLineTree(model.get(), fixedOrder).release());
    trees.push_back(MakePointTree<PointPrimitives::Sphere>(
                        model.get(), [](float k) { return MakeSphere(k, true); }, fixedOrder)
                        .release());
    trees.push_back(MakePointTree<PointPrimitives::Triangle>(
                        model.get(), [](float k) { return MakeTriangle(k, true); }, fixedOrder)
                        .release());
    trees.push_back(MakePointTree<PointPrimitives::Ellipsoid>(
                        model.get(), [](float k) { return MakeEllipsoid(k); }, fixedOrder)
                        .release());
    ModelTestAccess::SetScalars(*model, 3.0f, 0.5f, 10.0f, 0.02f);
    ModelTestAccess::Keys(*model) = {LodKey(1000.0f, 0.0f), LodKey(100.0f, 2.0f)};
    model->SetTreeInt(7);
    model->SetTreeFloat(0.25f);
    // The box and active sets are computed last, after the mesh set, all trees, scalars and keys
    // are in place.
    model->UpdateBoundingBox();
    model->UpdateActiveSets(true, true);
    return model;
}

inline std::unique_ptr<ModelTxfc> MakeModelTxfc()
{
    auto model = std::make_unique<ModelTxfc>();
    auto set = MakeMeshSet();
    // The set's box is updated before it is copied, because the model's box is assigned directly
    // rather than computed.
    set->UpdateBoundingBox();
    ModelTestAccess::Box(*model) = set->GetBoundingBox();
    ModelTestAccess::MeshSetOf(*model) = std::move(set);
    // Level l holds l + 1 single-triangle billboard meshes, so level 0 has one mesh and level 1
    // has two.
    for (unsigned l = 0; l < 2; ++l)
    {
        auto level = std::make_unique<ModelTxfc::Level>();
        for (unsigned m = 0; m <= l; ++m)
        {
            auto vertices = std::make_unique<BillboardCloudMesh::Vertices>(3);
            for (unsigned i = 0; i < 3; ++i)
            {
                (*vertices)[i].position = Pos(float(i), float(l), float(m));
                (*vertices)[i].texCoord2B = Base::Math::Vector2f(0.5f, float(i));
                (*vertices)[i].color = Base::Math::Vector4ub(1, 2, 3, 4);
            }
            auto triangles = std::make_unique<BillboardCloudMesh::Triangles>(1, Base::Math::Vector3u(0, 1, 2));
            // The seed l * 10 + m gives each mesh its own texture: seeds 0, 10 and 11.
            auto textures = std::make_unique<BillboardCloudMesh::Textures>(1, MakeTexture(4, 2, l * 10 + m, false));
            auto textures2 = std::make_unique<BillboardCloudMesh::Textures>(1, MakeTexture(2, 2, 5, false));
            level->push_back(new BillboardCloudMesh(std::move(vertices), std::move(triangles),
                                                    Base::Math::Vector3f(0.5f, 0.5f, 0.25f),
                                                    Base::Math::Vector3f(0, 0.25f, 0), 0.75f, std::move(textures),
                                                    std::move(textures2)));
        }
        // The model's level list owns the released level.
        ModelTestAccess::Levels(*model).push_back(level.release());
    }
    model->SetAlphaThreshold(0.42f);
    ModelTestAccess::Keys(*model) = {LodKey(128.0f, 0.0f), LodKey(16.0f, 1.5f)};
    ModelTestAccess::MaxModelError(*model) = 0.03f;
    return model;
}

inline std::unique_ptr<ModelSpt> MakeModelSpt(bool fixedOrder = false)
{
    auto model = std::make_unique<ModelSpt>();
    ModelTestAccess::SetScalars(*model, 10.0f, 0.5f, 2.0f, 0.04f);
    auto set = MakeMeshSet();
    ModelTestAccess::Box(*model) = set->GetBoundingBox();
    ModelTestAccess::MeshSetOf(*model) = std::move(set);
    // The model owns the ellipsoid tree through a unique_ptr, and the tree names the model as its
    // owner.
    ModelTestAccess::TreeOf(*model) =
        MakePointTree<PointPrimitives::Ellipsoid>(model.get(), [](float k) { return MakeEllipsoid(k); }, fixedOrder);
    ModelTestAccess::Keys(*model) = {LodKey(20.0f, 0.0f), LodKey(2.0f, 2.0f)};
    return model;
}

} // namespace Testing
}}} // namespace Orvelin::Gspt::Data
