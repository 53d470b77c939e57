// Stored forms of the model classes: round trips over both archive kinds, older class versions
// through stand-in classes that write what the older versions wrote, and refused archives.
#include <pthread.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/serialization/base_object.hpp>
#include <boost/serialization/tracking.hpp>
#include <gtest/gtest.h>

#include "gspt/ModelContainer.h"
#include "gspt/Storage.h"
#include "support/Describe.h"
#include "support/ModelBuilder.h"

using namespace Orvelin::Gspt::Data;
using namespace Orvelin::Gspt::Data::Testing;
namespace PP = Orvelin::Gspt::Data::PointPrimitives;
using boost::archive::archive_exception;

namespace {

struct TextArchives
{
    using Out = boost::archive::text_oarchive;
    using In = boost::archive::text_iarchive;
    static const char* Name() { return "text"; }
};
struct BinaryArchives
{
    using Out = boost::archive::binary_oarchive;
    using In = boost::archive::binary_iarchive;
    static const char* Name() { return "binary"; }
};

template <class Archives, class T>
std::string Save(const T& value)
{
    std::ostringstream stream(std::ios::binary);
    {
        typename Archives::Out ar(stream);
        ar << value;
    }
    return stream.str();
}

template <class Archives, class T>
void LoadInto(const std::string& bytes, T& value)
{
    std::istringstream stream(bytes, std::ios::binary);
    typename Archives::In ar(stream);
    ar >> value;
}

template <class Archives, class T>
std::unique_ptr<T> Load(const std::string& bytes)
{
    auto value = std::make_unique<T>();
    LoadInto<Archives>(bytes, *value);
    return value;
}

// ---- one sample per stored type ----

template <class T>
struct Sample;

#define SIMPLE_SAMPLE(Type, expr)                                   \
    template <>                                                     \
    struct Sample<Type>                                             \
    {                                                               \
        static std::unique_ptr<Type> Make() { return std::make_unique<Type>(expr); } \
        static std::string Describe(const Type& v) { return TextOf(v); } \
    };

SIMPLE_SAMPLE(Material, MakeMaterial(3))
SIMPLE_SAMPLE(PointSample, (*MakeSamples(2))[1])
SIMPLE_SAMPLE(PP::Sphere, MakeSphere(2, true))
SIMPLE_SAMPLE(PP::Triangle, MakeTriangle(2, true))
SIMPLE_SAMPLE(PP::Ellipsoid, MakeEllipsoid(2))
SIMPLE_SAMPLE(Line, MakeLine(2))
SIMPLE_SAMPLE(MeshVertex, MakeMesh(1, true).GetVertices()[2])
SIMPLE_SAMPLE(Mesh, MakeMesh(1, true))
SIMPLE_SAMPLE(LodKey, LodKey(250.0f, 1.25f))
SIMPLE_SAMPLE(BillboardCloudMesh, MakeModelTxfc()->GetLevelMeshes()[1][0])
SIMPLE_SAMPLE(BillboardCloudMesh::Vertex, MakeModelTxfc()->GetLevelMeshes()[0][0].GetVertices()[1])

template <>
struct Sample<MeshSet>
{
    static std::unique_ptr<MeshSet> Make() { return MakeMeshSet(); }
    static std::string Describe(const MeshSet& v) { return DescribeMeshes(&v) + std::to_string(v.GetMeshPointers().size()); }
};

template <>
struct Sample<LineLodNode>
{
    static std::unique_ptr<LineLodNode> Make()
    {
        auto tree = MakeLineTree(nullptr);
        return std::move(ModelTestAccess::Root(*tree));
    }
    static std::string Describe(const LineLodNode& v) { return Testing::Describe(v); }
};

template <>
struct Sample<LineTree>
{
    static std::unique_ptr<LineTree> Make() { return MakeLineTree(nullptr); }
    static std::string Describe(const LineTree& v)
    {
        return Testing::Describe(v) + " count " + std::to_string(v.GetNodeCount());
    }
};

template <class P>
struct PointTreeSample
{
    static std::string Describe(const PointTree<P>& v) { return Testing::Describe(v); }
};
template <>
struct Sample<PointTree<PP::Sphere>> : PointTreeSample<PP::Sphere>
{
    static std::unique_ptr<PointTree<PP::Sphere>> Make()
    {
        return MakePointTree<PP::Sphere>(nullptr, [](float k) { return MakeSphere(k, true); });
    }
};
template <>
struct Sample<PointTree<PP::Triangle>> : PointTreeSample<PP::Triangle>
{
    static std::unique_ptr<PointTree<PP::Triangle>> Make()
    {
        return MakePointTree<PP::Triangle>(nullptr, [](float k) { return MakeTriangle(k, false); });
    }
};
template <>
struct Sample<PointTree<PP::Ellipsoid>> : PointTreeSample<PP::Ellipsoid>
{
    static std::unique_ptr<PointTree<PP::Ellipsoid>> Make()
    {
        return MakePointTree<PP::Ellipsoid>(nullptr, [](float k) { return MakeEllipsoid(k); });
    }
};
template <>
struct Sample<PointLodNode<PP::Sphere>>
{
    static std::unique_ptr<PointLodNode<PP::Sphere>> Make()
    {
        auto node = std::make_unique<PointLodNode<PP::Sphere>>(MakeSphere(1, true), 2.0f);
        node->GetChildren().push_back(new PointLodNode<PP::Sphere>(MakeSphere(3, false)));
        return node;
    }
    static std::string Describe(const PointLodNode<PP::Sphere>& v) { return Testing::Describe(v); }
};

template <>
struct Sample<Model>
{
    static std::unique_ptr<Model> Make() { return MakeModel(); }
    static std::string Describe(const Model& v) { return Testing::Describe(v); }
};
template <>
struct Sample<ModelTxfc>
{
    static std::unique_ptr<ModelTxfc> Make() { return MakeModelTxfc(); }
    static std::string Describe(const ModelTxfc& v) { return Testing::Describe(v); }
};
template <>
struct Sample<ModelSpt>
{
    static std::unique_ptr<ModelSpt> Make() { return MakeModelSpt(); }
    static std::string Describe(const ModelSpt& v) { return Testing::Describe(v); }
};

template <class T>
class StoredType : public ::testing::Test
{
};

using StoredTypes =
    ::testing::Types<Material, PointSample, PP::Sphere, PP::Triangle, PP::Ellipsoid, Line, LineLodNode, LineTree,
                     PointLodNode<PP::Sphere>, PointTree<PP::Sphere>, PointTree<PP::Triangle>,
                     PointTree<PP::Ellipsoid>, MeshVertex, Mesh, MeshSet, BillboardCloudMesh,
                     BillboardCloudMesh::Vertex, LodKey, Model, ModelTxfc, ModelSpt>;
TYPED_TEST_SUITE(StoredType, StoredTypes);

template <class Archives, class T>
void ExpectRoundTrip(const T& original)
{
    SCOPED_TRACE(Archives::Name());
    const std::string bytes = Save<Archives>(original);
    const auto loaded = Load<Archives, T>(bytes);
    EXPECT_EQ(Sample<T>::Describe(*loaded), Sample<T>::Describe(original));
    // Writing does not change the object: a second save gives the same bytes.
    EXPECT_EQ(Save<Archives>(original), bytes);
}

TYPED_TEST(StoredType, RoundTripsThroughBothArchiveKinds)
{
    const auto original = Sample<TypeParam>::Make();
    ExpectRoundTrip<TextArchives>(*original);
    ExpectRoundTrip<BinaryArchives>(*original);
}

} // namespace

// ---- older class versions, written by stand-ins that store what those versions stored ----

namespace Old {

struct MeshVertexV1
{
    Position position = Pos(1, 2, 3);
    Orvelin::Base::Math::Vector3f normal{0.0f, 0.0f, 1.0f};
    Orvelin::Base::Math::Vector2f texCoord{0.5f, 0.25f};
    Orvelin::Base::Math::Vector4ub color;
    template <class Archive>
    void serialize(Archive& ar, unsigned)
    {
        ar & position & normal & texCoord & color;
    }
};

template <unsigned V>
struct MeshOld
{
    std::vector<MeshVertexV1> vertices;
    Mesh::Triangles triangles{Orvelin::Base::Math::Vector3u(0, 0, 0)};
    Orvelin::Base::Math::Vector3f diffuse{0.5f, 0.5f, 0.5f}, specular{0.25f, 0.25f, 0.25f};
    float shininess = 0.5f;
    Mesh::Textures textures{MakeTexture(2, 1, 3, false)};
    bool transparent = true;
    template <class Archive>
    void serialize(Archive& ar, unsigned)
    {
        ar & vertices & triangles & diffuse & specular & shininess & textures;
        if (V >= 2)
            ar & transparent;
        if (V >= 4)
        {
            bool extra = false, future = true;
            ar & extra & future;
        }
    }
};

struct PointSampleV1
{
    Position position = Pos(4, 5, 6);
    Orvelin::Base::Math::Vector3f normal{0.0f, 1.0f, 0.0f};
    Material material = MakeMaterial(2);
    template <class Archive>
    void serialize(Archive& ar, unsigned)
    {
        ar & position & normal & material;
    }
};

struct EllipsoidV5
{
    Position center;
    template <class Archive>
    void serialize(Archive& ar, unsigned)
    {
        ar & center;
    }
};

// The base part of a tree as version 1 wrote it: the owner pointer only.
struct TreeBaseV1
{
    template <class Archive>
    void serialize(Archive& ar, unsigned)
    {
        Model* owner = nullptr;
        ar & owner;
    }
};

struct LineTreeOld
{
    TreeBaseV1 base;
    std::unique_ptr<LineLodNode> root = std::move(ModelTestAccess::Root(*MakeLineTree(nullptr)));
    LodKeys keys{LodKey(9.0f, 0.0f)};
    template <class Archive>
    void serialize(Archive& ar, unsigned)
    {
        ar & base & root & keys;
    }
};

// A model as versions 1 and 2 wrote it: the members of version 3 without the later ones.
template <unsigned V>
struct ModelOld : Model
{
    template <class Archive>
    void serialize(Archive& ar, unsigned)
    {
        ar & boost::serialization::base_object<IModel>(*this);
        ar.template register_type<LineTree>();
        ar.template register_type<PointTree<PP::Sphere>>();
        ar.template register_type<PointTree<PP::Triangle>>();
        ar.template register_type<PointTree<PP::Ellipsoid>>();
        std::unique_ptr<MeshSet> meshes = MakeMeshSet();
        Model::Trees trees;
        float maxLevel = 2.0f, pixelFactor = 8.0f;
        LodKeys keys{LodKey(10.0f, 0.0f)};
        Orvelin::Base::Math::LengthF referenceLength(0.25f);
        Orvelin::Base::Geometry::BoundingBox3 box;
        ar & meshes & trees & maxLevel & keys & referenceLength & pixelFactor & box;
        if (V >= 2)
        {
            float maxModelError = 0.125f;
            ar & maxModelError;
        }
    }
};

// A container of version 1; the one holding a point model registers it as a third class,
// which readers of a version-1 container do not know.
template <bool WithPointModel>
struct ContainerV1
{
    IModel* model = nullptr;
    template <class Archive>
    void serialize(Archive& ar, unsigned)
    {
        ar.template register_type<Model>();
        ar.template register_type<ModelTxfc>();
        if (WithPointModel)
            ar.template register_type<ModelSpt>();
        ar & model;
    }
};

} // namespace Old

BOOST_CLASS_VERSION(Old::MeshVertexV1, 1)
BOOST_CLASS_VERSION(Old::MeshOld<1>, 1)
BOOST_CLASS_VERSION(Old::MeshOld<2>, 2)
BOOST_CLASS_VERSION(Old::MeshOld<4>, 4)
BOOST_CLASS_VERSION(Old::PointSampleV1, 1)
BOOST_CLASS_VERSION(Old::EllipsoidV5, 5)
BOOST_CLASS_VERSION(Old::TreeBaseV1, 1)
BOOST_CLASS_TRACKING(Old::TreeBaseV1, boost::serialization::track_always)
BOOST_CLASS_VERSION(Old::ModelOld<1>, 1)
BOOST_CLASS_VERSION(Old::ModelOld<2>, 2)
BOOST_CLASS_TRACKING(Old::ModelOld<1>, boost::serialization::track_always)
BOOST_CLASS_TRACKING(Old::ModelOld<2>, boost::serialization::track_always)
BOOST_CLASS_VERSION(Old::ContainerV1<true>, 1)
BOOST_CLASS_VERSION(Old::ContainerV1<false>, 1)

template <class Archives>
class OlderVersions : public ::testing::Test
{
};
using ArchiveKinds = ::testing::Types<TextArchives, BinaryArchives>;
TYPED_TEST_SUITE(OlderVersions, ArchiveKinds);

TYPED_TEST(OlderVersions, MeshAndVertexDefaults)
{
    using A = TypeParam;
    Old::MeshOld<1> v1;
    v1.vertices.resize(2);
    v1.vertices[0].color = Orvelin::Base::Math::Vector4ub(10, 20, 30, 255);
    v1.vertices[1].color = Orvelin::Base::Math::Vector4ub(0, 0, 0, 0);
    const auto mesh1 = Load<A, Mesh>(Save<A>(v1));
    EXPECT_FALSE(mesh1->IsTransparent());
    EXPECT_TRUE(mesh1->GetExtraFlag());
    ASSERT_EQ(mesh1->GetVertices().size(), 2u);
    EXPECT_EQ(mesh1->GetVertices()[0].alphaValues, Orvelin::Base::Math::Vector2f(1.0f, 1.0f));
    EXPECT_EQ(mesh1->GetVertices()[1].alphaValues, Orvelin::Base::Math::Vector2f(0.0f, 0.0f));
    EXPECT_EQ(mesh1->GetVertices()[0].position, Pos(1, 2, 3));
    EXPECT_EQ(mesh1->GetShininess(), 0.5f);
    EXPECT_EQ(mesh1->GetTextures().at(0), v1.textures[0]);

    const auto mesh2 = Load<A, Mesh>(Save<A>(Old::MeshOld<2>()));
    EXPECT_TRUE(mesh2->IsTransparent());
    EXPECT_TRUE(mesh2->GetExtraFlag());
}

TYPED_TEST(OlderVersions, SampleWeightAndTreeFloatKeepTheirDefaults)
{
    using A = TypeParam;
    const auto sample = Load<A, PointSample>(Save<A>(Old::PointSampleV1()));
    EXPECT_EQ(sample->GetWeight(), 1.0f);
    EXPECT_EQ(sample->GetPosition(), Pos(4, 5, 6));
    EXPECT_EQ(sample->GetMaterial(), MakeMaterial(2));

    Old::LineTreeOld old;
    const auto tree = Load<A, LineTree>(Save<A>(old));
    EXPECT_EQ(tree->GetTreeFloat(), 1.0f);
    EXPECT_EQ(tree->GetOwner(), nullptr);
    EXPECT_EQ(tree->GetNodeCount(), 4u);
    EXPECT_EQ(tree->GetLodKeys(), old.keys);
}

TYPED_TEST(OlderVersions, ModelDefaultsForLaterMembers)
{
    using A = TypeParam;
    const auto v1 = Load<A, Model>(Save<A>(Old::ModelOld<1>()));
    EXPECT_EQ(v1->GetMaxModelError(), 0.05f);
    EXPECT_EQ(v1->GetTreeInt(), 0);
    EXPECT_EQ(v1->GetTreeFloat(), 1.0f);
    EXPECT_EQ(v1->GetMaxLevel(), 2.0f);
    EXPECT_EQ(v1->GetPixelFactor(), 8.0f);
    EXPECT_EQ(v1->GetRevision(), 1);
    EXPECT_EQ(v1->GetMeshesEnd() - v1->GetMeshesBegin(), 3);

    const auto v2 = Load<A, Model>(Save<A>(Old::ModelOld<2>()));
    EXPECT_EQ(v2->GetMaxModelError(), 0.125f);
    EXPECT_EQ(v2->GetTreeInt(), 0);
    EXPECT_EQ(v2->GetTreeFloat(), 1.0f);
}

TYPED_TEST(OlderVersions, RefusedVersions)
{
    using A = TypeParam;
    try
    {
        Load<A, PP::Ellipsoid>(Save<A>(Old::EllipsoidV5()));
        ADD_FAILURE() << "old ellipsoid accepted";
    }
    catch (const std::logic_error& e)
    {
        EXPECT_STREQ(e.what(), "old ellipsoids not supported");
    }
    try
    {
        Load<A, Mesh>(Save<A>(Old::MeshOld<4>()));
        ADD_FAILURE() << "newer mesh accepted";
    }
    catch (const archive_exception& e)
    {
        EXPECT_EQ(e.code, archive_exception::unsupported_class_version);
    }
}

// A container of version 1 registers only the tree and billboard models; a point model in it is
// an unregistered class.
TYPED_TEST(OlderVersions, ContainerBeforePointModels)
{
    using A = TypeParam;
    auto spt = MakeModelSpt();
    Old::ContainerV1<true> old;
    old.model = spt.get();
    ModelContainer container;
    try
    {
        LoadInto<A>(Save<A>(old), container);
        ADD_FAILURE() << "point model accepted";
    }
    catch (const archive_exception& e)
    {
        EXPECT_EQ(e.code, archive_exception::unregistered_class);
    }
    EXPECT_EQ(container.model, nullptr);

    // A tree model in the same old container loads.
    auto model = MakeModel();
    Old::ContainerV1<false> older;
    older.model = model.get();
    LoadInto<A>(Save<A>(older), container);
    std::unique_ptr<IModel> loaded(container.model);
    ASSERT_NE(dynamic_cast<Model*>(loaded.get()), nullptr);
    EXPECT_EQ(DescribeModel(*loaded), DescribeModel(*model));
}

// Two owners naming one object would delete it twice; the archive is refused instead.
namespace Old {
struct TwoOwners
{
    std::unique_ptr<PointSample> first, second;
    template <class Archive>
    void serialize(Archive& ar, unsigned)
    {
        ar & first & second;
    }
};
// std::unique_ptr is stored as an object holding a pointer; this writes that form with both
// pointers naming one sample.
struct SharedSampleWriter
{
    PointSample sample;
    template <class Archive>
    void serialize(Archive& ar, unsigned)
    {
        PointSample* p = &sample;
        std::unique_ptr<PointSample> first(p), second(p);
        try
        {
            ar & first & second;
        }
        catch (...)
        {
            first.release();
            second.release();
            throw;
        }
        first.release();
        second.release();
    }
};
struct HugeCountWriter
{
    template <class Archive>
    void serialize(Archive& ar, unsigned)
    {
        boost::serialization::collection_size_type count(std::size_t(1) << 40);
        boost::serialization::item_version_type itemVersion(2);
        ar & count & itemVersion;
    }
};
} // namespace Old

TYPED_TEST(OlderVersions, OneObjectWithTwoOwnersIsRefused)
{
    using A = TypeParam;
    Old::SharedSampleWriter writer;
    Old::TwoOwners target;
    try
    {
        LoadInto<A>(Save<A>(writer), target);
        ADD_FAILURE() << "shared object accepted";
    }
    catch (const archive_exception& e)
    {
        EXPECT_EQ(e.code, archive_exception::pointer_conflict);
    }
    EXPECT_NE(target.first, nullptr);
    EXPECT_EQ(target.second, nullptr);
}

// A stored count far beyond the data fails on the missing elements without reserving them.
TYPED_TEST(OlderVersions, HugeCountFailsCleanly)
{
    using A = TypeParam;
    std::vector<MeshVertex> vertices;
    EXPECT_THROW(LoadInto<A>(Save<A>(Old::HugeCountWriter()), vertices), archive_exception);
}

// Node nesting deeper than the archive code can recurse through is refused, not a stack
// overflow. The nested objects are written by a stand-in without that limit; the test runs on a
// thread with a large stack so that only the limit under test can stop it.
namespace Old {
struct DeepNode
{
    boost::ptr_vector<DeepNode> children;
    std::unique_ptr<LineLodNode::Branches> branches;
    Line line;
    float levelLow = 0, levelHigh = -1;
    template <class Archive>
    void serialize(Archive& ar, unsigned)
    {
        ar & children & branches & line & levelLow & levelHigh;
    }
};

template <class Node>
std::unique_ptr<Node> Chain(unsigned depth)
{
    auto root = std::make_unique<Node>();
    Node* current = root.get();
    for (unsigned i = 1; i < depth; ++i)
    {
        current->children.push_back(new Node());
        current = &current->children.back();
    }
    return root;
}

void RunWithLargeStack(std::function<void()> body)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, std::size_t(512) << 20);
    pthread_t thread;
    auto run = [](void* f) -> void* {
        (*static_cast<std::function<void()>*>(f))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &body), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}
} // namespace Old

TYPED_TEST(OlderVersions, DeepNestingIsRefused)
{
    using A = TypeParam;
    Old::RunWithLargeStack([] {
        for (unsigned depth : {Storage::MaxNodeNesting, Storage::MaxNodeNesting + 1})
        {
            const auto chain = Old::Chain<Old::DeepNode>(depth);
            const std::string bytes = Save<A>(*chain);
            LineLodNode node;
            if (depth <= Storage::MaxNodeNesting)
            {
                EXPECT_NO_THROW(LoadInto<A>(bytes, node)) << depth;
                // Writing it again stays within the limit as well.
                EXPECT_NO_THROW(Save<A>(node));
            }
            else
            {
                // The archive library does not free objects it created through pointers when a
                // nested read throws; the refused chain's nodes are lost, not double-freed.
#if defined(__SANITIZE_ADDRESS__)
                __lsan_disable();
#endif
                EXPECT_THROW(LoadInto<A>(bytes, node), std::runtime_error) << depth;
#if defined(__SANITIZE_ADDRESS__)
                __lsan_enable();
#endif
            }
        }
    });
}
