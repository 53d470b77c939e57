// Model slots, level-of-detail keys, meshes, mesh sets, billboard meshes and the reading
// operations of trees.
#include <cfloat>
#include <cmath>
#include <limits>

#include <boost/numeric/conversion/cast.hpp>
#include <gtest/gtest.h>

#include "support/ModelBuilder.h"

using namespace Orvelin::Gspt::Data;
using namespace Orvelin::Gspt::Data::Testing;
namespace PP = Orvelin::Gspt::Data::PointPrimitives;
using Orvelin::Base::Geometry::BoundingBox3;
using Orvelin::Base::Image::PixelRgbaPremultiplied;
using Orvelin::Base::Math::Vector2f;
using Orvelin::Base::Math::Vector3f;

namespace {
// Quiet NaN; the tables and the resolution checks below must handle it without taking it as a real
// resolution.
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();
// Next float above v, one ulp up. Box maxima come out widened by this step, and values just past a
// resolution limit must be refused.
float Above(float v) { return std::nextafter(v, Inf); }
} // namespace

TEST(LodKeys, InterpolationTables)
{
    // Two keys: resolution 1000 is level 0 and resolution 100 is level 2. Between them the level
    // is linear in resolution, and outside them it is clamped.
    const LodKeys two{LodKey(1000.0f, 0.0f), LodKey(100.0f, 2.0f)};
    const LodKeys one{LodKey(500.0f, 3.0f)};
    struct Case { const LodKeys* keys; float resolution; float level; };
    // 550 lies halfway from 1000 to 100, since (1000 - 550) / (1000 - 100) = 0.5, so it gives
    // level 1. 2000 clamps to the first key's level and 10 to the last one's. NaN lands on the
    // last level. The one-key table answers 3 for every resolution, zero included.
    const Case levels[] = {{&two, 2000, 0}, {&two, 1000, 0}, {&two, 550, 1}, {&two, 100, 2}, {&two, 10, 2},
                           {&two, NaN, 2},  {&one, 1e9f, 3}, {&one, 500, 3}, {&one, 0, 3}};
    for (const Case& c : levels)
        EXPECT_EQ(InterpolateLodKeys(*c.keys, c.resolution), c.level) << c.resolution;

    // The inverse lookup gives a resolution for a level. Levels beyond the ends clamp: 5 gives 100
    // and -1 gives 1000. In the first entry the resolution 1000 is only a marker, which the check
    // below maps to 550. Both level-1 entries therefore expect 550, the midpoint of the two keys'
    // resolutions.
    const Case resolutions[] = {{&two, 1000, 1}, {&two, 550, 1.0f}, {&two, 1000, 0}, {&two, 100, 5},
                                {&two, 1000, -1}, {&one, 500, 0},   {&one, 500, 7}};
    for (const Case& c : resolutions)
        EXPECT_EQ(InterpolateResolution(*c.keys, c.level), c.resolution == 1000 && c.level == 1 ? 550.0f : c.resolution)
            << c.level;

    // Level 0 gives exactly 0. Level 2, where the table's resolution is 100, gives 0.01.
    EXPECT_EQ(LevelToPixelSize(two, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(LevelToPixelSize(two, 2.0f), 0.01f);
    // An empty table (never queried in the system) answers level 0 and resolution 0.
    EXPECT_EQ(InterpolateLodKeys(LodKeys(), 5.0f), 0.0f);
    // An empty table gives 0 for the level and for the resolution, whatever the input is.
    EXPECT_EQ(InterpolateResolution(LodKeys(), 5.0f), 0.0f);
}

TEST(ModelSlots, ResolutionSupportPerKind)
{
    // With these scalars a tree supports resolutions up to 20. That is 10 / 0.5, so 20 itself
    // passes and 20.5 fails.
    auto model = MakeModel(); // pixelFactor 10, referenceLength 0.5
    auto txfc = MakeModelTxfc();
    // The billboard box spans z from 1 to 5. With this box its limit falls exactly at 128.
    ModelTestAccess::Box(*txfc) = BoundingBox3(Pos(0, 0, 1), Pos(1, 1, 5)); // 4 high
    auto spt = MakeModelSpt(); // pixelFactor 10, referenceLength 0.5
    auto sptNoLength = MakeModelSpt();
    // This keeps the pixel factor at 10 but sets the reference length to 0. With that length even
    // FLT_MAX counts as supported.
    ModelTestAccess::SetScalars(*sptNoLength, 10.0f, 0.0f, 2.0f, 0.04f);
    auto sptNothing = MakeModelSpt();
    // With pixel factor and length both 0, not even resolution 0 is supported. A zero length alone
    // therefore does not make every resolution pass.
    ModelTestAccess::SetScalars(*sptNothing, 0.0f, 0.0f, 2.0f, 0.04f);

    struct Case { const char* name; const IModel* model; float resolution; bool supported; };
    const Case cases[] = {
        {"tree 20", model.get(), 20.0f, true},
        {"tree 20.5", model.get(), 20.5f, false},
        {"tree NaN", model.get(), NaN, false},
        {"billboard 128", txfc.get(), 128.0f, true},
        {"billboard above 128", txfc.get(), Above(128.0f), false},
        {"point 20", spt.get(), 20.0f, true},
        {"point above 20", spt.get(), Above(20.0f), false},
        {"point, zero length, huge", sptNoLength.get(), FLT_MAX, true},
        {"point, all zero", sptNothing.get(), 0.0f, false},
    };
    // Each limit is tested on both sides, the limit itself and one ulp above it. NaN is refused.
    for (const Case& c : cases)
        EXPECT_EQ(c.model->IsResolutionSupported(c.resolution), c.supported) << c.name;
}

TEST(ModelSlots, AnswersPerKind)
{
    auto model = MakeModel();
    auto txfc = MakeModelTxfc();
    auto spt = MakeModelSpt();

    struct Case { const char* name; const IModel* model; float maxLevel; float maxError; long meshes; int revision; };
    const Case cases[] = {
        {"tree", model.get(), 3.0f, 0.02f, 3, 1},
        {"billboard", txfc.get(), 2.0f, 0.03f, 3, 1},
        {"point", spt.get(), 2.0f, 0.04f, 3, 1},
    };
    // All three kinds are built with three meshes and revision 1. They must agree on the shared
    // queries.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.model->GetMaxLevel(), c.maxLevel);
        EXPECT_EQ(c.model->GetMaxModelError(), c.maxError);
        EXPECT_EQ(c.model->GetMeshesEnd() - c.model->GetMeshesBegin(), c.meshes);
        EXPECT_EQ(c.model->GetRevision(), c.revision);
        // A resolution far above every key clamps to the first key's level.
        EXPECT_EQ(c.model->GetLevel(1e9f), c.model->GetLodKeys().front().level);
        LodKeys keys{LodKey(64.0f, 0.0f), LodKey(8.0f, 4.0f)};
        // The cases hold const pointers. The models themselves are non-const objects owned by the
        // unique_ptrs, so the cast only reaches the setter.
        const_cast<IModel*>(c.model)->SetLodKeys(keys);
        EXPECT_EQ(c.model->GetLodKeys(), keys);
        // With keys 64 for level 0 and 8 for level 4, resolution 36 lies halfway, since (64 - 36)
        // / 56 = 0.5. That gives level 2.
        EXPECT_EQ(c.model->GetLevel(36.0f), 2.0f);
    }
    EXPECT_EQ(model->GetTreeInt(), 7);
    EXPECT_EQ(model->GetTreeFloat(), 0.25f);
    // The point model has neither value and answers 0 for both.
    EXPECT_EQ(spt->GetTreeInt(), 0);
    EXPECT_EQ(spt->GetTreeFloat(), 0.0f);
    // This equals the 10 / 0.5 limit found in ResolutionSupportPerKind.
    EXPECT_EQ(spt->GetHighestResolution(), 20.0f);

    // Slots 1 of the billboard and point models do nothing; the tree model unites its parts.
    const BoundingBox3 before = spt->GetBoundingBox();
    // For the point model this update must leave the box exactly as it was.
    spt->UpdateBoundingBox();
    EXPECT_EQ(spt->GetBoundingBox(), before);
}

TEST(ModelSlots, LevelsPerKind)
{
    auto model = MakeModel();
    // Line tree levels {0, 0, 1, 0, 0}, point trees {0, 1.5, 0, 0} each: ascending, unique.
    EXPECT_EQ(model->GetLevels(), (std::vector<float>{0.0f, 1.0f, 1.5f}));

    auto txfc = MakeModelTxfc(); // 2 levels
    // Two levels are reported in quarter steps from 0 to 2, four steps per level plus the end,
    // which makes 9 values.
    EXPECT_EQ(txfc->GetLevels(), (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 1, 1.25f, 1.5f, 1.75f, 2}));
    ModelTestAccess::Levels(*txfc).push_back(new ModelTxfc::Level());
    // A third level extends the steps to 3 × 4 + 1 = 13 values, and the last one is 3.
    EXPECT_EQ(txfc->GetLevels().size(), 13u);
    EXPECT_EQ(txfc->GetLevels().back(), 3.0f);
    // A billboard model without levels still reports the single value 0.
    EXPECT_EQ(ModelTxfc().GetLevels(), std::vector<float>{0.0f});

    auto spt = MakeModelSpt();
    std::vector<float> levels = spt->GetLevels();
    std::sort(levels.begin(), levels.end());
    // The point model does not deduplicate and gives no order, hence the sort before comparing. A
    // default point model reports nothing at all.
    EXPECT_EQ(levels, (std::vector<float>{0, 0, 0, 1.5f}));
    EXPECT_TRUE(ModelSpt().GetLevels().empty());
}

TEST(ModelSlots, ModelsWithoutPartsAnswerEmptyRanges)
{
    const ModelTxfc txfc;
    const ModelSpt spt;
    Model model;
    EXPECT_EQ(txfc.GetMeshesBegin(), txfc.GetMeshesEnd());
    EXPECT_EQ(spt.GetMeshesBegin(), spt.GetMeshesEnd());
    EXPECT_EQ(model.GetMeshesBegin(), model.GetMeshesEnd());
    // Updating with no mesh set and no trees leaves the box empty.
    model.UpdateBoundingBox();
    EXPECT_TRUE(model.GetBoundingBox().IsEmpty());
    // A default model starts at revision 0. Only builder models and updates raise it.
    EXPECT_EQ(model.GetRevision(), 0);
}

TEST(TreeModel, ActiveSetsFollowTransparency)
{
    auto model = MakeModel(); // meshes: opaque, transparent, opaque
    const int revision = model->GetRevision();
    // These pointers are taken before the update; meshes[1] is the transparent one.
    const auto& meshes = model->GetMeshSet()->GetMeshPointers();

    // One update raises the revision by exactly one. The (true, false) selection keeps the
    // transparent mesh and the three point trees.
    model->UpdateActiveSets(true, false);
    EXPECT_EQ(model->GetRevision(), revision + 1);
    ASSERT_EQ(model->GetMeshesEnd() - model->GetMeshesBegin(), 1);
    EXPECT_EQ(*model->GetMeshesBegin(), meshes[1]);
    EXPECT_EQ(model->GetActiveTrees().size(), 3u); // the point trees

    // The (false, true) selection keeps the two opaque meshes and only the line tree.
    model->UpdateActiveSets(false, true);
    EXPECT_EQ(model->GetMeshesEnd() - model->GetMeshesBegin(), 2);
    ASSERT_EQ(model->GetActiveTrees().size(), 1u);
    EXPECT_NE(dynamic_cast<LineTree*>(model->GetActiveTrees()[0]), nullptr);

    // A model with opaque meshes only offers no meshes for the points.
    auto opaque = std::make_unique<Model>();
    auto meshList = std::make_unique<MeshSet::Meshes>();
    meshList->push_back(MakeMesh(1, false));
    // The six numbers only seed the set's box. MeshSetBoxes shows how the constructor turns them
    // into a box.
    ModelTestAccess::MeshSetOf(*opaque) = std::make_unique<MeshSet>(std::move(meshList), 0, 0, 0, 1, 1, 1);
    opaque->UpdateActiveSets(true, false);
    // With no transparent mesh the (true, false) selection leaves an empty mesh range. The
    // revision still rises, from 0 to 1.
    EXPECT_EQ(opaque->GetMeshesBegin(), opaque->GetMeshesEnd());
    EXPECT_EQ(opaque->GetRevision(), 1);
    EXPECT_EQ(opaque->CountNodes(), 0u);
    // Counts add over all trees: 4 line nodes plus 3 nodes in each of the three point trees, 13 in
    // all. The model without trees counts 0.
    EXPECT_EQ(model->CountNodes(), 4u + 3u + 3u + 3u);
}

TEST(TreeModel, BoundingBoxUnitesMeshesAndTrees)
{
    auto model = std::make_unique<Model>();
    ModelTestAccess::MeshSetOf(*model) =
        std::make_unique<MeshSet>(std::make_unique<MeshSet::Meshes>(), 1, 1, 1, 2, 2, 2);
    auto tree = MakePointTree<PP::Sphere>(model.get(), [](float k) { return MakeSphere(k * 10, false); });
    // The tree's box is read before release hands the tree to the model's container, which then
    // owns it.
    const BoundingBox3 treeBox = tree->GetBoundingBox();
    ModelTestAccess::Trees(*model).push_back(tree.release());
    ModelTestAccess::Trees(*model).push_back(new PointTree<PP::Triangle>()); // empty: skipped
    model->UpdateBoundingBox();
    BoundingBox3 expected = model->GetMeshSet()->GetBoundingBox();
    // The expected box is only the mesh-set box joined with the sphere tree's box. The empty
    // triangle tree must therefore add nothing.
    expected.Unite(treeBox);
    EXPECT_EQ(model->GetBoundingBox(), expected);
    EXPECT_EQ(model->GetBoundingBox().GetMin()[0].GetValue(), 10.0f - 10.5f);
    // The maximum is one ulp past the exact sum, the same widening the primitive boxes show.
    EXPECT_EQ(model->GetBoundingBox().GetMax()[0].GetValue(), Above(40.0f + 40.5f));
}

TEST(Trees, ReadingOperations)
{
    auto lines = MakeLineTree(nullptr);
    // GetNodeCount counts base primitives only, while GetLevels lists every node's error. The five
    // lines of the builder thus give four counted nodes but five levels and five boxes to join.
    EXPECT_EQ(lines->GetNodeCount(), 4u);
    std::vector<float> levels = lines->GetLevels();
    std::sort(levels.begin(), levels.end());
    EXPECT_EQ(levels, (std::vector<float>{0, 0, 0, 0, 1}));
    BoundingBox3 box;
    for (float k : {1, 2, 3, 4, 5})
        box.Unite(MakeLine(k).GetBoundingBox());
    EXPECT_EQ(lines->GetBoundingBox(), box);
    EXPECT_EQ(LineTree().GetNodeCount(), 0u);
    EXPECT_TRUE(LineTree().GetBoundingBox().IsEmpty());
    // A default line tree has no owner, an empty box and a tree float of 1.
    EXPECT_EQ(LineTree().GetTreeFloat(), 1.0f);
    EXPECT_EQ(LineTree().GetOwner(), nullptr);

    // A cluster node (no children, error above 0) is no base primitive.
    auto spheres = MakePointTree<PP::Sphere>(nullptr, [](float k) { return MakeSphere(k, false); });
    EXPECT_EQ(spheres->GetNodeCount(), 3u);
    // The inserted cluster node, with error 2 and no children, leaves the count at 3. It still
    // adds one entry to the level list, which grows from four entries to five.
    ModelTestAccess::Nodes(*spheres).insert(new PointLodNode<PP::Sphere>(MakeSphere(9, false), 2.0f));
    EXPECT_EQ(spheres->GetNodeCount(), 3u);
    EXPECT_EQ(spheres->GetLevels().size(), 5u);
    const BoundingBox3 empty = PointTree<PP::Ellipsoid>().GetBoundingBox();
    // An empty point tree's box must equal the default, empty BoundingBox3.
    EXPECT_EQ(empty, BoundingBox3());
}

TEST(Primitives, BoundingBoxes)
{
    PP::Sphere sphere;
    sphere.GetRadius() = Orvelin::Base::Math::LengthF(1.0f);
    // A radius-1 sphere at the default centre spans ±1, and its maximum is widened one ulp.
    EXPECT_EQ(sphere.GetBoundingBox(), BoundingBox3(Pos(-1, -1, -1), Pos(Above(1), Above(1), Above(1))));

    PP::Triangle triangle = MakeTriangle(3, false); // centre (1, 1, 1), extent[0] 2.25
    EXPECT_EQ(triangle.GetBoundingBox(), BoundingBox3(Pos(-1.25f, -1.25f, -1.25f), Pos(Above(3.25f), Above(3.25f), Above(3.25f))));

    // Axes rotated a quarter turn about z: the x extent lies along y.
    PP::Ellipsoid ellipsoid;
    ellipsoid.GetCenter() = Pos(10, 20, 30);
    ellipsoid.GetExtents() = Pos(3, 2, 1);
    auto& o = ellipsoid.GetOrientation();
    // The matrix is reset first. Then only the three entries below form the rotation.
    o = Orvelin::Base::Math::Matrix3f();
    o(0, 1) = 1;
    o(1, 0) = -1;
    o(2, 2) = 1;
    // The half-widths come out as 2 in x and 3 in y, so the extents 3 and 2 have swapped axes.
    // Here the maximum is exact, with no ulp widening.
    EXPECT_EQ(ellipsoid.GetBoundingBox(), BoundingBox3(Pos(8, 17, 29), Pos(12, 23, 31)));

    // The segment runs from 0 to 1 in x, with radii 0.5 and 0.25. The box reaches -0.5 at the
    // start and 1 + 0.25 = 1.25 at the end. It spans ±0.5 across the line.
    const Line line(Pos(0, 0, 0), Pos(1, 0, 0), Orvelin::Base::Math::LengthF(0.5f), Orvelin::Base::Math::LengthF(0.25f),
                    Material(), 1.0f, 3.0f);
    EXPECT_EQ(line.GetBoundingBox(), BoundingBox3(Pos(-0.5f, -0.5f, -0.5f), Pos(Above(1.25f), Above(0.5f), Above(0.5f))));
    const Line thick(Pos(0, 0, 0), Pos(0, 0, 2), Orvelin::Base::Math::LengthF(1), Orvelin::Base::Math::LengthF(1), Material(), 1, -1);
    // With -1 as the last argument the volume is computed: π · 1² · 2 = 2π for radius 1 and length
    // 2. With 3 that value is returned as given.
    EXPECT_EQ(thick.GetVolume(), 6.2831855f);
    EXPECT_EQ(line.GetVolume(), 3.0f);
}

TEST(Meshes, TransparencyFromTheFirstTexture)
{
    // The lambda builds a w × h texture of fully opaque texels with only texel 5's alpha changed.
    // A single texel is therefore enough to make a texture transparent.
    auto texture = [](unsigned w, unsigned h, unsigned char alphaAt5) {
        Mesh::Texture t(w, h);
        for (auto& p : t.GetPixels())
            p = PixelRgbaPremultiplied(1, 2, 3, 255);
        // A texture with fewer than six texels, such as the 0 × 3 one, keeps all its texels
        // opaque.
        if (t.GetPixels().size() > 5)
            t.GetPixels()[5].channels[3] = alphaAt5;
        return t;
    };
    struct Case { const char* name; std::vector<Mesh::Texture> textures; bool transparent; };
    // Only the first texture is looked at. A transparent second texture does not count, and a
    // first texture without texels counts as opaque. Any alpha below 255, even 254, is
    // transparent.
    const Case cases[] = {
        {"no textures", {}, false},
        {"opaque first", {texture(4, 2, 255)}, false},
        {"one texel 254", {texture(4, 2, 254)}, true},
        {"only the second transparent", {texture(4, 2, 255), texture(4, 2, 0)}, false},
        {"first without texels", {Mesh::Texture(0, 3), texture(4, 2, 0)}, false},
    };
    for (const Case& c : cases)
    {
        const Mesh mesh(std::make_unique<Mesh::Vertices>(2), std::make_unique<Mesh::Triangles>(1), Vector3f(1, 0, 0),
                        Vector3f(0, 1, 0), 0.25f, std::make_unique<Mesh::Textures>(c.textures), false);
        EXPECT_EQ(mesh.IsTransparent(), c.transparent) << c.name;
        EXPECT_FALSE(mesh.GetExtraFlag());
        EXPECT_EQ(mesh.GetVertices().size(), 2u);
        EXPECT_EQ(mesh.GetTextures().size(), c.textures.size());
    }
    const Mesh empty;
    EXPECT_FALSE(empty.IsTransparent());
    // A default mesh reports the flag true and is not transparent.
    EXPECT_TRUE(empty.GetExtraFlag());
}

TEST(Meshes, MeshSetBoxes)
{
    const MeshSet fromParts(std::make_unique<MeshSet::Meshes>(), 1, 1, 1, 2, 2, 2);
    // The six constructor numbers (1,1,1,2,2,2) give the box from the origin to (2,2,2).
    EXPECT_EQ(fromParts.GetBoundingBox(), BoundingBox3(Pos(0, 0, 0), Pos(2, 2, 2)));
    EXPECT_TRUE(fromParts.GetMeshPointers().empty());

    auto meshes = std::make_unique<MeshSet::Meshes>();
    auto vertices = std::make_unique<Mesh::Vertices>(1);
    (*vertices)[0].position = Pos(1, 2, 3);
    // One vertex at (1,2,3), with no triangles and no textures.
    meshes->emplace_back(std::move(vertices), nullptr, Vector3f(), Vector3f(), 0.0f, nullptr, true);
    MeshSet one(std::move(meshes), 5, 5, 5, 6, 6, 6);
    ASSERT_EQ(one.GetMeshPointers().size(), 1u);
    EXPECT_EQ(one.GetMeshPointers()[0], &one.GetMeshes()[0]);
    one.UpdateBoundingBox();
    // The recomputed box replaces the constructor's numbers. It runs from the origin to one ulp
    // past the vertex.
    EXPECT_EQ(one.GetBoundingBox(), BoundingBox3(Pos(0, 0, 0), Pos(Above(1), Above(2), Above(3))));

    MeshSet none(std::make_unique<MeshSet::Meshes>(), 0, 0, 0, 0, 0, 0);
    none.UpdateBoundingBox();
    const float denormal = std::numeric_limits<float>::denorm_min();
    // Above(0) is denorm_min. Recomputing a set without meshes therefore gives a box at the origin
    // with the same one-ulp widening, and that box is not empty.
    EXPECT_EQ(none.GetBoundingBox(), BoundingBox3(Pos(0, 0, 0), Pos(denormal, denormal, denormal)));
    EXPECT_FALSE(none.GetBoundingBox().IsEmpty());
    // Only a default-constructed set keeps the empty box.
    EXPECT_TRUE(MeshSet().GetBoundingBox().IsEmpty());
}

TEST(BillboardCloudMeshes, AlphaBecomesTwoValued)
{
    struct Case { PixelRgbaPremultiplied in, out; };
    // Alpha below 128 clears the whole texel. Alpha 128 or more becomes 255, and each colour
    // channel is scaled by 255 / alpha with the result truncated. For example 100 × 255 / 200 =
    // 127.5 becomes 127, and 50 × 255 / 128 = 99.6 would become 99. Alpha 255 texels stay as they
    // are.
    const Case cases[] = {
        {{200, 100, 50, 200}, {255, 127, 63, 255}},
        {{60, 60, 60, 127}, {0, 0, 0, 0}},
        {{64, 32, 0, 128}, {127, 63, 0, 255}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
        {{10, 20, 30, 255}, {10, 20, 30, 255}},
    };
    auto textures = std::make_unique<BillboardCloudMesh::Textures>(1, BillboardCloudMesh::Texture(5, 1));
    for (unsigned i = 0; i < 5; ++i)
        (*textures)[0].At(i, 0) = cases[i].in;
    auto second = std::make_unique<BillboardCloudMesh::Textures>(1, BillboardCloudMesh::Texture(5, 1));
    // The second texture list starts as a copy of the same input texels. It must come through
    // unconverted.
    second->front() = textures->front();
    BillboardCloudMesh mesh(nullptr, nullptr, Vector3f(1, 1, 1), Vector3f(0, 0, 0), 0.5f, std::move(textures),
                            std::move(second));
    for (unsigned i = 0; i < 5; ++i)
    {
        EXPECT_EQ(mesh.GetTextures()[0].At(i, 0), cases[i].out) << i;
        EXPECT_EQ(mesh.GetTextures2()[0].At(i, 0), cases[i].in) << i; // taken over unchanged
    }
    EXPECT_EQ(mesh.GetAlphaThreshold(), 0.5f);
    mesh.SetAlphaThreshold(0.3f);
    EXPECT_EQ(mesh.GetAlphaThreshold(), 0.3f);

    auto bad = std::make_unique<BillboardCloudMesh::Textures>(1, BillboardCloudMesh::Texture(1, 1));
    bad->front().At(0, 0) = PixelRgbaPremultiplied(201, 0, 0, 200);
    // 201 × 255 / 200 is about 256.3. That exceeds a byte, so the constructor throws a boost
    // numeric overflow.
    EXPECT_THROW(BillboardCloudMesh(nullptr, nullptr, Vector3f(), Vector3f(), 0, std::move(bad), nullptr),
                 boost::numeric::positive_overflow);
    EXPECT_EQ(MultiplyBytes(255, 128), 128);
    // 255 × 128 / 255 gives 128. Inputs whose result would pass 255 throw instead.
    EXPECT_THROW(MultiplyBytes(256, 256), boost::numeric::positive_overflow);
}

TEST(BillboardCloudMeshes, VertexOrderingIsLexicographic)
{
    BillboardCloudMesh::Vertex a, b;
    b.texCoord2B = Vector2f(0, 1);
    // Only texCoord2B differs, so it decides.
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b > a);
    EXPECT_FALSE(b < a);
    a.position = Pos(0, 0, 1); // an earlier member decides
    // Vertices compare member by member, and position comes before texCoord2B.
    EXPECT_TRUE(b < a);
    EXPECT_FALSE(BillboardCloudMesh::Vertex() < BillboardCloudMesh::Vertex());
    // Equal vertices are neither less nor greater.
    EXPECT_FALSE(BillboardCloudMesh::Vertex() > BillboardCloudMesh::Vertex());
}

TEST(BillboardModel, AlphaThresholdOfAllMeshes)
{
    auto txfc = MakeModelTxfc();
    // The builder's meshes carry 0.42.
    EXPECT_FLOAT_EQ(txfc->GetAlphaThreshold(), 0.42f);
    // Setting the model's threshold must reach every mesh at every level.
    txfc->SetAlphaThreshold(0.6f);
    for (const auto& level : txfc->GetLevelMeshes())
        for (const auto& mesh : level)
            EXPECT_EQ(mesh.GetAlphaThreshold(), 0.6f);
    // A model without meshes reports 0.
    EXPECT_EQ(ModelTxfc().GetAlphaThreshold(), 0.0f);
}

TEST(SourceFiles, ExtensionsMatchExactly)
{
    struct Case { const wchar_t* path; bool txfc, lipf; };
    // Only the exact lowercase suffixes ".txfc2" and ".lipf" match, and they must follow a dot.
    // Case differs, a missing dot, a bare name or a suffix on a directory part are all refused. A
    // non-ASCII stem is accepted.
    const Case cases[] = {
        {L"/plants/oak.txfc2", true, false},  {L"/plants/oak.TXFC2", false, false}, {L"oak.txfc", false, false},
        {L"oaktxfc2", false, false},          {L"a.b/oak.lipf", false, true},       {L"oak.LIPF", false, false},
        {L"lipf", false, false},              {L"dir.txfc2/x", false, false},      {L"\u00e9t\u00e9.lipf", false, true},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ModelTxfc::IsSourceFile(c.path), c.txfc);
        EXPECT_EQ(ModelSpt::IsSourceFile(c.path), c.lipf);
    }
}
