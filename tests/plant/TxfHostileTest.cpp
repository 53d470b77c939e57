// Repetitive and hostile documents for the TXF, txfc and package-listing readers. An image named
// many times is opened and decoded once per load (both variant runs together), which the Loader's
// file filter sees; every hostile document ends in a clear error or a load bounded in time and
// memory, which a child process under an address-space limit and a time budget shows.
#include "plant/Handles.h"
#include "plant/Mesh.h"
#include "plant/Model.h"
#include "plant/Texture.h"
#include "plant/readers/p3d/P3dReader.h"
#include "txfc/TxfcWriter.h"

#include "ColladaDocuments.h"
#include "PackageEdits.h"
#include "Packages.h"
#include "PlantTestFiles.h"
#include "ReaderFixtures.h"
#include "TxfDocuments.h"
#include "common/BoundedRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace Orvelin::API;
using namespace Orvelin::API::Plant;
using ArborTest::BoundedOutcome;
using ReaderTest::Bytes;

namespace {

// A Loader whose file filter counts the names it is asked about. It serves the names given to
// Serve from memory, as a host would, and leaves every other name to the Loader.
class CountingLoader
{
public:
    CountingLoader() { loader.SetFileFilter(&Filter, this); }

    void Serve(const std::string& name, const std::string& bytes) { served[name] = bytes; }
    int Opens(const std::string& name) const
    {
        const auto found = opens.find(name);
        return found == opens.end() ? 0 : found->second;
    }

    Assets::Loader loader;

private:
    static Assets::File* Filter(const char* name, void* self)
    {
        CountingLoader& counting = *static_cast<CountingLoader*>(self);
        ++counting.opens[name];
        const auto found = counting.served.find(name);
        if (found == counting.served.end())
            return nullptr;
        const std::string& bytes = found->second;
        return counting.loader.Load(reinterpret_cast<const unsigned char*>(bytes.data()),
                                    static_cast<unsigned>(bytes.size()));
    }

    std::map<std::string, int> opens;
    std::map<std::string, std::string> served;
};

// A model loaded through the format dispatcher with the given Loader.
class Loaded
{
public:
    Loaded(Assets::Loader& loader, const std::string& path)
    {
        CreateView(&view);
        try
        {
            const std::unique_ptr<Assets::File> file(loader.Load(path.c_str(), nullptr));
            handle = CreateModel(&view, loader, *file);
        }
        catch (...)
        {
            DestroyView(&view);
            throw;
        }
    }
    ~Loaded()
    {
        DestroyModel(handle);
        DestroyView(&view);
    }
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;

    const Model& operator*() const { return **handle; }

    // Every mesh of every level of both variants.
    std::vector<const Mesh*> Meshes() const
    {
        std::vector<const Mesh*> meshes;
        for (const ModelVariant& variant : (**handle).GetVariants())
            for (const LodLevel& level : variant)
                for (const boost::shared_ptr<Mesh>& mesh : level)
                    meshes.push_back(mesh.get());
        return meshes;
    }

    // The distinct textures the meshes use: colour textures, normal maps, object-space normal maps.
    std::set<const Texture*> Textures() const
    {
        std::set<const Texture*> textures;
        for (const Mesh* mesh : Meshes())
        {
            textures.insert(mesh->GetReflectivityTexture().get());
            if (mesh->HasNormalMap())
                textures.insert(mesh->GetNormalMap().get());
            if (mesh->HasObjectSpaceNormalMap())
                textures.insert(mesh->GetObjectSpaceNormalMap(0).get());
        }
        return textures;
    }

private:
    View* view = nullptr;
    ModelHandle handle = nullptr;
};

// A TXF model whose texture numbers 1 .. names.size() name the given files, with one set per
// texture number so that every texture reaches a mesh.
std::string TxfNaming(const std::vector<std::string>& names)
{
    using namespace TxfDocument;
    std::vector<std::pair<int, std::string>> entries;
    std::string sets;
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        entries.emplace_back(int(i + 1), names[i]);
        SetSpec set = Triangle3();
        set.texture = unsigned(i + 1);
        sets += Set(set);
    }
    return kHeader + Textures(entries) + Colours(1, "1") + sets;
}

std::vector<std::string> Repeated(const std::string& name, std::size_t count)
{
    return std::vector<std::string>(count, name);
}

// A txfc model of one one-triangle record for each name, the record naming it.
Orvelin::API::Plant::Loader::TxfcFile TriangleRecords(const std::vector<std::string>& names)
{
    using namespace Orvelin::API::Plant::Loader;
    TxfcFile f;
    std::memset(&f.header, 0, sizeof f.header);
    f.header.texelFactor = 1.0f;
    f.header.scale0 = 1.0f;
    f.materialGroups = {{{{0.5f, 0.5f, 0.5f}, 0, {0, 0, 0}, 8}}};
    TxfcMeshRecord<TxfcVertex> record;
    record.vertices.resize(3);
    for (TxfcVertex& v : record.vertices)
    {
        std::memset(&v, 0, sizeof v);
        v.normal[2] = 1.0f;
    }
    record.indices = {0, 1, 2};
    for (const std::string& name : names)
    {
        record.textureName = name;
        f.meshes.push_back(record);
    }
    return f;
}

std::string Written(const Orvelin::API::Plant::Loader::TxfcFile& f)
{
    const Bytes bytes = ArborTools::WriteTxfc(f);
    return std::string(bytes.begin(), bytes.end());
}

// A txfc model of `records` one-triangle records naming image (normal map: the image's "_N"
// name), and cloud levels whose groups name it too, with cloudNormalMap as the object-space
// normal map.
std::string TxfcNaming(const std::string& image, std::size_t records, const std::string& cloudNormalMap)
{
    Orvelin::API::Plant::Loader::TxfcFile f = TriangleRecords(Repeated(image, records));
    f.leafTable = {0, 1, 2};
    f.leaflessTable = {0, 1};
    f.leaflessGroup.textureName = image;
    f.leaflessGroup.normalMapName = cloudNormalMap;
    f.leaflessGroup.vertices.resize(16);
    f.leafGroup.vertices.resize(28);
    return Written(f);
}

// A txfc model of one record for each name, the record naming it; the cloud group names the first.
std::string TxfcNamingEach(const std::vector<std::string>& names)
{
    Orvelin::API::Plant::Loader::TxfcFile f = TriangleRecords(names);
    f.leaflessGroup.textureName = names.front();
    return Written(f);
}

// A package listing naming these entries.
std::string ListingNaming(const std::vector<std::string>& names)
{
    std::string listing = "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n<p3d>\n";
    for (const std::string& name : names)
        listing += "<file>" + name + "</file>\n";
    return listing + "</p3d>\n";
}

std::vector<std::string> Backwards(std::vector<std::string> names)
{
    std::reverse(names.begin(), names.end());
    return names;
}

// A txfc model of `levels` cloud levels whose leafless table's first run holds `elements`
// billboard elements, which every level from the second up repeats; with the run empty, the same
// bytes and level count with nothing to repeat.
std::string TxfcRepeatingRun(std::uint32_t levels, std::uint32_t elements, bool runFilled)
{
    using namespace Orvelin::API::Plant::Loader;
    TxfcFile f;
    std::memset(&f.header, 0, sizeof f.header);
    f.header.texelFactor = 1.0f;
    f.header.scale0 = 1.0f;
    f.header.scale1 = 1.0f; // the scale of so many levels falls to 0
    f.materialGroups = {{{{0.5f, 0.5f, 0.5f}, 0, {0, 0, 0}, 8}}};
    f.leafTable.assign(levels, 0);
    f.leaflessTable = {runFilled ? 0 : elements, elements};
    f.leaflessGroup.textureName = "leaf.png";
    f.leaflessGroup.vertices.resize(8 * std::size_t(elements));
    const Bytes bytes = ArborTools::WriteTxfc(f);
    return std::string(bytes.begin(), bytes.end());
}

class TxfHostileTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = ReaderTest::Folder("hostile");
        ReaderTest::MakePng(folder + "/leaf.png", 8, 8, "rgba(200,100,50,0.5)");
        ReaderTest::MakePng(folder + "/leaf_N.png", 4, 4, "rgba(128,128,255,1)");
        ReaderTest::MakePng(folder + "/other.png", 2, 2, "rgba(0,0,255,1)");
        std::filesystem::create_directories(folder + "/sub");
    }

    static std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string path = folder + "/" + name;
        ArborTest::WriteWholeFile(path, bytes);
        return path;
    }

    static std::string Package(const std::string& name, const std::vector<ArborTest::StagedFile>& files)
    {
        return ArborTest::MakePackage(folder, name, files, {});
    }

    static std::string folder;
};

std::string TxfHostileTest::folder;

// Each model names an image n times; the filter must see it once, for one name as for forty: TXF
// decodes it where it is named, txfc checks that it opens while the file is read and decodes the
// file opened there, once for both variants. A txfc normal map, there or missing, is asked for
// once. The meshes of both variants share one texture per image and options.
TEST_F(TxfHostileTest, AnImageNamedManyTimesIsOpenedAndDecodedOncePerLoad)
{
    const std::string png = ArborTest::ReadWholeFile(folder + "/leaf.png");
    const std::string normal = ArborTest::ReadWholeFile(folder + "/leaf_N.png");
    struct Case
    {
        const char* name;
        std::function<std::string(std::size_t)> make; // path of a model naming the image n times
        const char* image;
        int imageOpens;
        const char* normalMap;
        int normalMapOpens;
        std::size_t textures;
    } cases[] = {
        {"TXF", [&](std::size_t n) { return Write("repeated.txf", TxfNaming(Repeated("leaf.png", n))); }, "leaf.png", 1,
         "leaf_N.png", 0, 1},
        {"txfc", [&](std::size_t n) { return Write("repeated.txfc", TxfcNaming("leaf.png", n, "leaf_N.png")); },
         "leaf.png", 1, "leaf_N.png", 1, 2}, // the colour texture and the normal map
        {"txfc with missing normal maps",
         [&](std::size_t n) { return Write("no-normals.txfc", TxfcNaming("other.png", n, "other_N.png")); },
         "other.png", 1, "other_N.png", 1, 3}, // the colour texture and each run's default normal map
        {"TXF package entry",
         [&](std::size_t n) {
             return Package("repeated-txf-" + std::to_string(n) + ".verdalis",
                            {{"model.txf", TxfNaming(Repeated("leaf.png", n))}, {"leaf.png", png}});
         },
         "leaf.png", 1, "leaf_N.png", 0, 1},
        {"txfc package entry",
         [&](std::size_t n) {
             return Package("repeated-txfc-" + std::to_string(n) + ".verdalis",
                            {{"model.txfc2", TxfcNaming("leaf.png", n, "leaf_N.png")},
                             {"leaf.png", png},
                             {"leaf_N.png", normal}});
         },
         "leaf.png", 1, "leaf_N.png", 1, 2},
    };
    for (const Case& c : cases)
        for (const std::size_t names : {std::size_t(1), std::size_t(40)})
        {
            const std::string path = c.make(names);
            CountingLoader counting;
            const Loaded model(counting.loader, path);
            const std::string label = std::string(c.name) + " naming it " + std::to_string(names) + " times";
            EXPECT_EQ(c.imageOpens, counting.Opens(c.image)) << label;
            EXPECT_EQ(c.normalMapOpens, counting.Opens(c.normalMap)) << label;
            EXPECT_EQ(c.textures, model.Textures().size()) << label;
        }
}

// The same file asked for with other decoding options is another texture: as a txfc cloud's
// object-space normal map its pixels are plain, as its colour texture premultiplied.
TEST_F(TxfHostileTest, OptionsThatChangeTheTextureAreNotShared)
{
    CountingLoader counting;
    const Loaded model(counting.loader, Write("options.txfc", TxfcNaming("leaf.png", 3, "leaf.png")));
    const Mesh& cloud = *(*model).GetVariants()[1][2][0];
    ASSERT_TRUE(cloud.HasObjectSpaceNormalMap());
    const Texture& colour = *cloud.GetReflectivityTexture();
    const Texture& normalMap = *cloud.GetObjectSpaceNormalMap(0);
    ASSERT_NE(&colour, &normalMap);
    const std::uint8_t* premultiplied;
    const std::uint8_t* plain;
    std::size_t count;
    colour.GetMipmap(0, premultiplied, count);
    normalMap.GetMipmap(0, plain, count);
    EXPECT_NEAR(200, plain[0], 1);
    EXPECT_NEAR(plain[0] * plain[3] / 255, premultiplied[0], 1);
    EXPECT_EQ(plain[3], premultiplied[3]);
}

// Spellings of one file that the Loader resolves itself to one path share one texture, each
// spelling opened once (text after a NUL is not part of the name the Loader receives); a spelling
// the host's filter answers is an image of its own.
TEST_F(TxfHostileTest, SpellingsShareATextureOnlyWhereTheLoaderFoundOneFile)
{
    const std::vector<std::string> names = {"leaf.png",    "./leaf.png", "sub/../leaf.png", "sub\\..\\leaf.png",
                                            ".//leaf.png", "leaf.png",   std::string("leaf.png\0x", 10),
                                            "other.png",   "./other.png"};
    CountingLoader counting;
    counting.Serve("other.png", ArborTest::ReadWholeFile(folder + "/leaf.png"));
    const Loaded model(counting.loader, Write("spellings.txf", TxfNaming(names)));
    const std::vector<const Mesh*> meshes = model.Meshes();
    ASSERT_EQ(names.size(), meshes.size());
    for (std::size_t i = 1; i < 7; ++i)
        EXPECT_EQ(meshes[0]->GetReflectivityTexture(), meshes[i]->GetReflectivityTexture()) << names[i];
    // The host serves leaf.png's bytes as "other.png"; the Loader finds other.png on disk.
    EXPECT_NE(meshes[0]->GetReflectivityTexture(), meshes[7]->GetReflectivityTexture());
    EXPECT_NE(meshes[7]->GetReflectivityTexture(), meshes[8]->GetReflectivityTexture());
    for (const char* name : {"leaf.png", "./leaf.png", "sub/../leaf.png", "other.png", "./other.png"})
        EXPECT_EQ(1, counting.Opens(name)) << name;
}

// A listing that names one entry again and again opens it once per run, however often it is listed.
TEST_F(TxfHostileTest, AnEntryListedManyTimesIsTriedOnce)
{
    std::string listing = "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n<p3d>\n";
    for (int i = 0; i < 500; ++i)
        listing += "<file>fake.txf</file>\n";
    listing += "</p3d>\n";
    CountingLoader counting;
    counting.Serve("fake.txf", "not a TXF model");
    const std::unique_ptr<Assets::File> file(counting.loader.Load(
        reinterpret_cast<const unsigned char*>(listing.data()), static_cast<unsigned>(listing.size())));
    ModelVariant variant;
    bool cloud = false;
    std::int32_t lodBase = 0;
    EXPECT_THROW(Loader::LoadP3d(*file, &cloud, &lodBase, counting.loader, variant, true), std::runtime_error);
    EXPECT_EQ(1, counting.Opens("fake.txf"));
}

// The documents of the table below: a large image named many ways, counts and lengths that lie,
// names that are no image file. Each is loaded in a child process under a 2 GiB address-space
// limit and a time budget far above what loading each large image once takes, and far below what
// loading it once per name would.
class TxfBoundedTest : public TxfHostileTest
{
protected:
    static void SetUpTestSuite()
    {
        TxfHostileTest::SetUpTestSuite();
        MakeGradient("big.png", 2048, "PNG32");
        MakeGradient("big.tga", 1024, "TGA"); // 4 MiB of pixels, stored as they are
    }

    static void MakeGradient(const std::string& name, unsigned side, const std::string& format)
    {
        const std::string size = std::to_string(side) + "x" + std::to_string(side);
        ASSERT_EQ(0, ArborTest::Run({"convert", "-size", size, "gradient:red-blue", "-alpha", "set", "-compress", "none",
                                     format + ":" + folder + "/" + name},
                                    folder));
    }
};

std::string Prefixed(const std::string& prefix, std::size_t times, const std::string& name)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += prefix;
    return text + name;
}

std::string Patched(std::string bytes, std::size_t offset, std::uint32_t value)
{
    std::memcpy(&bytes[offset], &value, 4);
    return bytes;
}

// Loads a listing from memory whose entries the host serves: one named again and again.
void LoadListingNaming(const std::string& entry, std::size_t times, const std::string& bytes)
{
    std::string listing = "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n<p3d>\n";
    for (std::size_t i = 0; i < times; ++i)
        listing += "<file>" + entry + "</file>\n";
    listing += "</p3d>\n";
    CountingLoader counting;
    counting.Serve(entry, bytes);
    const std::unique_ptr<Assets::File> file(counting.loader.Load(
        reinterpret_cast<const unsigned char*>(listing.data()), static_cast<unsigned>(listing.size())));
    ModelVariant variant;
    bool cloud = false;
    std::int32_t lodBase = 0;
    Loader::LoadP3d(*file, &cloud, &lodBase, counting.loader, variant, true);
}

TEST_F(TxfBoundedTest, HostileDocumentsEndInAClearErrorOrABoundedLoad)
{
    using namespace TxfDocument;
    const std::string tga = ArborTest::ReadWholeFile(folder + "/big.tga");
    const std::string txfc = TxfcNaming("leaf.png", 2, "leaf_N.png");
    std::uint32_t meshOffset; // where the first texture name's length stands
    std::memcpy(&meshOffset, &txfc[4], 4);
    std::vector<std::string> spellings, afterNul;
    for (std::size_t i = 0; i < 300; ++i)
    {
        spellings.push_back(Prefixed(i % 2 ? "./" : "sub/../", i, "big.png"));
        afterNul.push_back(std::string("big.png", 8) + std::to_string(i));
    }
    const auto OneSet = [](const SetSpec& set) { return kHeader + Textures({{1, "leaf.png"}}) + Colours(1, "1") + Set(set); };
    SetSpec hugeVertexCount = Triangle3();
    hugeVertexCount.vertexCount = "2147483647";
    SetSpec negativeIndexCount = Triangle3();
    negativeIndexCount.indexValues = -2147483647 - 1;
    negativeIndexCount.indices.clear();

    // Documents are made here; the child only loads them.
    const auto loads = [](const std::string& path) { return [path] { ReaderTest::LoadedModel model(path); }; };
    struct Case
    {
        const char* name;
        std::function<void()> work;
        BoundedOutcome outcome;
        const char* messageStart;
    } cases[] = {
        {"TXF naming a 2048 x 2048 image 300 times",
         loads(Write("b-repeated.txf", TxfNaming(Repeated("big.png", 300)))), BoundedOutcome::Returned, ""},
        {"TXF naming it through 300 spellings", loads(Write("b-spellings.txf", TxfNaming(spellings))),
         BoundedOutcome::Returned, ""},
        {"TXF naming it 300 times with text after a NUL", loads(Write("b-nul.txf", TxfNaming(afterNul))),
         BoundedOutcome::Returned, ""},
        {"package TXF entry naming a 4 MiB image entry 300 times",
         loads(Package("b-txf.verdalis", {{"model.txf", TxfNaming(Repeated("big.tga", 300))}, {"big.tga", tga}})),
         BoundedOutcome::Returned, ""},
        {"package txfc entry of 400 records naming a 4 MiB image entry",
         loads(Package("b-txfc.verdalis",
                       {{"model.txfc2", TxfcNaming("big.tga", 400, "big.tga")}, {"big.tga", tga}})),
         BoundedOutcome::Returned, ""},
        {"txfc of 2000 records naming a missing image", loads(Write("b-missing.txfc", TxfcNaming("gone.png", 2000, ""))),
         BoundedOutcome::Threw, "cannot load file: Cannot open file "},
        {"txfc claiming 2^32 - 1 mesh records", loads(Write("b-count.txfc", Patched(txfc, 304, 0xFFFFFFFFu))),
         BoundedOutcome::Threw, "cannot load file: file size exceeded"},
        {"txfc texture name longer than the file",
         loads(Write("b-length.txfc", Patched(txfc, meshOffset, 0xFFFFFFF0u))), BoundedOutcome::Threw,
         "cannot load file: file size exceeded"},
        {"txfc texture name that is a folder", loads(Write("b-folder.txfc", TxfcNaming("sub\\", 2, ""))),
         BoundedOutcome::Threw, "cannot load file: Cannot open file "},
        {"TXF vertex count beyond the file", loads(Write("b-vertices.txf", OneSet(hugeVertexCount))),
         BoundedOutcome::Threw, "TXF record count exceeds the file"},
        {"TXF index count of -2^31", loads(Write("b-negative.txf", OneSet(negativeIndexCount))),
         BoundedOutcome::Returned, ""},
        {"TXF texture named by the root folder", loads(Write("b-root.txf", TxfNaming({"/"}))), BoundedOutcome::Threw,
         "Cannot open file /"},
        {"TXF texture climbing to the root with backslashes",
         loads(Write("b-climb.txf", TxfNaming({Prefixed("..\\", 40, "")}))), BoundedOutcome::Threw,
         "Cannot open file /"},
        {"listing naming one 16 MiB entry 100000 times",
         [] { LoadListingNaming("big.txf", 100000, std::string(16u << 20, 'x')); }, BoundedOutcome::Threw,
         "unknown p3d content"},
        // txfc cloud levels: each level from the second up repeats the first leafless run, 8,000
        // vertices of a 0.8 MB file 1,000 times over; the control has that run empty.
        {"txfc of 1000 levels repeating a run of 1000 elements",
         loads(Write("b-levels.txfc", TxfcRepeatingRun(1000, 1000, true))), BoundedOutcome::Threw,
         "cannot load file: txfc cloud levels expand to more than "},
        {"txfc of 1000 levels with that run empty", loads(Write("b-levels-empty.txfc", TxfcRepeatingRun(1000, 1000, false))),
         BoundedOutcome::Returned, ""},
    };
    ArborTest::BoundedLimits limits;
    limits.wallTime = std::chrono::seconds(60); // the slowest load takes 2 s alone, 4 s under the sanitizers
    for (const Case& c : cases)
    {
        const ArborTest::BoundedResult result = ArborTest::RunBounded(c.work, limits);
        EXPECT_EQ(ArborTest::ToString(c.outcome), std::string(ArborTest::ToString(result.outcome))) << c.name;
        EXPECT_EQ(0u, result.message.rfind(c.messageStart, 0)) << c.name << ": " << result.message;
    }
}

// A load of the model at path in a child; with a count, the model's distinct textures are counted
// there, and a wrong count ends the work with an error.
std::function<void()> Loads(const std::string& path)
{
    return [path] { ReaderTest::LoadedModel model(path); };
}

std::function<void()> LoadsTextures(const std::string& path, std::size_t textures)
{
    return [path, textures] {
        Assets::Loader loader;
        const Loaded model(loader, path);
        if (model.Textures().size() != textures)
            throw std::runtime_error(std::to_string(model.Textures().size()) + " textures");
    };
}

// A shape of package and its control, which it must end as, as expected.
struct ShapeCase
{
    const char* name;
    std::function<void()> work, control;
    BoundedOutcome outcome;
    const char* message;
};

// A control only has to end: its bound is a hang's. The work's bound follows the control's time.
const std::chrono::milliseconds kControlBound = std::chrono::minutes(5);

// Runs the control, then the work within a time that follows the control's: both must end alike.
ArborTest::BoundedResult ExpectEndsAsControl(const char* name, const std::function<void()>& work,
                                             const std::function<void()>& control, ArborTest::BoundedLimits limits)
{
    limits.wallTime = kControlBound;
    const ArborTest::BoundedResult controlled = ArborTest::RunBounded(control, limits);
    limits.wallTime = ArborTest::FollowingControl(controlled.elapsed);
    const ArborTest::BoundedResult result = ArborTest::RunBounded(work, limits);
    EXPECT_EQ(ArborTest::ToString(controlled.outcome), std::string(ArborTest::ToString(result.outcome)))
        << name << ": the control took " << controlled.elapsed.count() << " ms, the work " << result.elapsed.count()
        << " ms";
    EXPECT_EQ(controlled.message, result.message) << name;
    return controlled;
}

void ExpectEachEndsAsItsControl(const std::vector<ShapeCase>& cases)
{
    for (const ShapeCase& c : cases)
    {
        const ArborTest::BoundedResult control = ExpectEndsAsControl(c.name, c.work, c.control, {});
        EXPECT_EQ(ArborTest::ToString(c.outcome), std::string(ArborTest::ToString(control.outcome))) << c.name;
        EXPECT_EQ(c.message, control.message) << c.name;
    }
}

// Packages whose model entries name thousands of other entries of the package, and listings that
// name one entry by hundreds of spellings, each loaded in a child process beside its control (the
// same names all one entry, or spelt alike), which it must end as: a load opens the entries of a
// package at the cost of reading the package about once, and tries an entry once however it is
// spelt, reading no more of it than its reader's signature test needs. The time budget follows the
// control's time in the same run (FollowingControl), far below what a read of the package for each
// entry or spelling takes.
TEST_F(TxfBoundedTest, PackageShapesEndAsTheirControlsDo)
{
    // 8,000 image entries and models naming them: different ones, or the first throughout (TXF all
    // of them, txfc the first 4,000).
    const std::string png = ArborTest::ReadWholeFile(folder + "/other.png");
    std::vector<std::string> different, one;
    std::vector<ArborTest::StagedFile> files;
    for (std::size_t i = 0; i < 8000; ++i)
    {
        different.push_back("t/" + std::to_string(i) + ".png");
        one.push_back("t/0.png");
        files.push_back({different.back(), png});
    }
    const std::vector<std::string> differentHalf(different.begin(), different.begin() + 4000);
    const std::vector<std::string> oneHalf(one.begin(), one.begin() + 4000);
    files.insert(files.end(), {{"different.txf", TxfNaming(different)},
                               {"one.txf", TxfNaming(one)},
                               {"different.txfc2", TxfcNamingEach(differentHalf)},
                               {"one.txfc2", TxfcNamingEach(oneHalf)}});
    const std::string images = Package("images.verdalis", files);

    // Listings naming big.txf by 200 spellings ("spelt.p3d") or by its name 200 times ("plain.p3d").
    std::string spelt, plain;
    for (std::size_t i = 0; i < 200; ++i)
    {
        spelt += "<file>" + Prefixed("./", i, "big.txf") + "</file>\n";
        plain += "<file>big.txf</file>\n";
    }
    const std::string prologue = "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n<p3d>\n";
    const ArborTest::StagedFile listings[] = {{"spelt.p3d", prologue + spelt + "</p3d>\n"},
                                              {"plain.p3d", prologue + plain + "</p3d>\n"}};
    const ArborTest::StagedFile big{"big.txf", std::string(16u << 20, 'x')};
    const std::string bigAlone = Package("big.verdalis", {big, listings[0], listings[1]});
    // Behind 32 MiB of text in its block (7zz packs by name), which a read of the entry decodes.
    const std::string bigBehind =
        ArborTest::MakePackage(folder, "big-behind.verdalis",
                               {{"aaa.txt", ArborTest::NumbersText(32u << 20, 1)}, big, listings[0], listings[1]},
                               {"-ms=on", "-mx=1"});
    // 1 MiB of text in a block of its own, whose packed data is damaged half way.
    const std::string intact = ArborTest::MakePackage(
        folder, "text.verdalis", {{"big.txf", ArborTest::NumbersText(1u << 20, 1)}, listings[1]}, {"-ms=off"});
    const std::string damaged =
        ArborTest::Damage(intact, "text-damaged.verdalis", std::filesystem::file_size(intact) / 2, 16);

    ExpectEachEndsAsItsControl({
        {"TXF entry naming 8,000 different image entries of its package",
         LoadsTextures(images + "/different.txf", 8000), LoadsTextures(images + "/one.txf", 1),
         BoundedOutcome::Returned, ""},
        {"txfc entry of 4,000 records naming 4,000 different image entries", Loads(images + "/different.txfc2"),
         Loads(images + "/one.txfc2"), BoundedOutcome::Returned, ""},
        {"listing naming a 16 MiB entry by 200 spellings", Loads(bigAlone + "/spelt.p3d"),
         Loads(bigAlone + "/plain.p3d"), BoundedOutcome::Threw, "unknown p3d content"},
        {"listing naming an entry behind 32 MiB of its block by 200 spellings", Loads(bigBehind + "/spelt.p3d"),
         Loads(bigBehind + "/plain.p3d"), BoundedOutcome::Threw, "unknown p3d content"},
        {"listing naming an entry that is no model, damaged after its first bytes", Loads(damaged + "/plain.p3d"),
         Loads(intact + "/plain.p3d"), BoundedOutcome::Threw, "unknown p3d content"},
    });
}

// The entries of a package named against its order, each model loaded in a child process beside
// the same model naming them in archive order (names that sort as 7zz packs them), which it must end
// as: a load opens the entries of a package at the cost of reading it about twice, whatever their
// order and however often and however spelt, through every reader that opens entries (TXF, txfc,
// COLLADA, the package listing). The time budget follows the control's time in the same run
// (FollowingControl), far below what a new pass for each entry takes.
TEST_F(TxfBoundedTest, PackageEntriesOutOfOrderEndAsInArchiveOrder)
{
    // The image entries are named as TXF models, so that the listings name them as models to try
    // (they are none); TXF, txfc and COLLADA take their images by content.
    const std::string png = ArborTest::ReadWholeFile(folder + "/other.png");
    std::vector<std::string> images, spellings, last;
    std::vector<ArborTest::StagedFile> files, blockFiles;
    for (std::size_t i = 0; i < 8000; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof name, "o/%05zu.txf", i);
        images.push_back(name);
        files.push_back({name, png});
        spellings.push_back("d" + std::to_string(i) + "/../o/07999.txf");
        last.push_back("o/07999.txf");
    }
    std::vector<std::string> shuffled = images;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(54));
    const std::vector<std::string> half(images.begin(), images.begin() + 4000);
    files.insert(files.end(), {{"forwards.txf", TxfNaming(images)},
                               {"backwards.txf", TxfNaming(Backwards(images))},
                               {"shuffled.txf", TxfNaming(shuffled)},
                               {"spelt.txf", TxfNaming(spellings)},
                               {"last.txf", TxfNaming(last)},
                               {"forwards.txfc2", TxfcNamingEach(half)},
                               {"backwards.txfc2", TxfcNamingEach(Backwards(half))},
                               {"forwards.dae", ColladaDocument::Naming(half)},
                               {"backwards.dae", ColladaDocument::Naming(Backwards(half))},
                               {"forwards.p3d", ListingNaming(images)},
                               {"backwards.p3d", ListingNaming(Backwards(images))}});
    const std::string solid = Package("ordered.verdalis", files);
    for (std::size_t i = 0; i < 4000; ++i)
        blockFiles.push_back({images[i], png});
    blockFiles.insert(blockFiles.end(), {{"forwards.txf", TxfNaming(half)}, {"backwards.txf", TxfNaming(Backwards(half))}});
    // 7zz gives every block the dictionary of the package's largest file (here a model naming 4,000
    // entries, 6 MiB), which liblzma reserves anew for each block libarchive decodes; the sanitizers
    // make each reservation slow. The entries are small: a dictionary of 64 KiB holds each.
    const std::string blocks =
        ArborTest::MakePackage(folder, "ordered-blocks.verdalis", blockFiles, {"-ms=off", "-md=64k"});
    for (const std::string& package : {solid, blocks})
    {
        std::vector<std::string> packed;
        for (const ArborTest::SltEntry& entry : ArborTest::ListWith7zz(package))
            if (entry.path.rfind("o/", 0) == 0)
                packed.push_back(entry.path);
        ASSERT_EQ(std::vector<std::string>(images.begin(), images.begin() + packed.size()), packed) << package;
    }

    // Models that load, their distinct textures counted, beside their controls.
    const auto loading = [](const char* name, const std::string& work, const std::string& control, std::size_t textures) {
        return ShapeCase{name, LoadsTextures(work, textures), LoadsTextures(control, textures), BoundedOutcome::Returned, ""};
    };
    ExpectEachEndsAsItsControl({
        loading("TXF naming 8,000 image entries backwards", solid + "/backwards.txf", solid + "/forwards.txf", 8000),
        loading("TXF naming them shuffled", solid + "/shuffled.txf", solid + "/forwards.txf", 8000),
        loading("TXF naming the last by 8,000 spellings", solid + "/spelt.txf", solid + "/last.txf", 1),
        loading("TXF naming 4,000 entries of a block each backwards", blocks + "/backwards.txf", blocks + "/forwards.txf",
                4000),
        // The colour textures and both variants' default normal map.
        loading("txfc of 4,000 records naming image entries backwards", solid + "/backwards.txfc2",
                solid + "/forwards.txfc2", 4002),
        loading("COLLADA naming 4,000 image entries backwards", solid + "/backwards.dae", solid + "/forwards.dae", 4000),
        {"listing naming 8,000 entries that are no model backwards", Loads(solid + "/backwards.p3d"),
         Loads(solid + "/forwards.p3d"), BoundedOutcome::Threw, "unknown p3d content"},
    });
}

// A load of the model at path in a child, which must give `images` distinct textures of 2 x 2 pixels,
// the size of the test's images (a texture that does not load leaves its meshes untextured or white).
std::function<void()> LoadsImages(const std::string& path, std::size_t images)
{
    return [path, images] {
        Assets::Loader loader;
        const Loaded model(loader, path);
        std::size_t found = 0;
        for (const Texture* texture : model.Textures())
        {
            std::uint32_t width = 0, height = 0;
            if (texture)
                texture->GetMipmapSize(0, width, height);
            found += width == 2 && height == 2;
        }
        if (found != images)
            throw std::runtime_error(std::to_string(found) + " images");
    };
}

// A valid PNG, the pixels of `from` behind a private chunk of `padding` zero bytes
// (which readers pass over), written by python3's zlib for the chunk's checksum.
void WritePaddedPng(const std::string& from, const std::string& to, std::size_t padding)
{
    const char* script = "import sys, struct, zlib\n"
                         "png = open(sys.argv[1], 'rb').read()\n"
                         "size, block = int(sys.argv[3]), bytes(1 << 20)\n"
                         "with open(sys.argv[2], 'wb') as out:\n"
                         "    out.write(png[:33] + struct.pack('>I', size) + b'prVt')\n"
                         "    crc, left = zlib.crc32(b'prVt'), size\n"
                         "    while left:\n"
                         "        piece = block[:min(left, len(block))]\n"
                         "        out.write(piece)\n"
                         "        crc, left = zlib.crc32(piece, crc), left - len(piece)\n"
                         "    out.write(struct.pack('>I', crc) + png[33:])\n";
    ASSERT_EQ(0, ArborTest::Run({"python3", "-c", script, from, to, std::to_string(padding)}, "."));
}

// An image entry larger than all a load keeps (a PNG padded to 270 MB), then four small images, each
// behind an entry nobody asks for, every entry a block of its own: TXF and COLLADA models naming the
// five images in archive order load all five, as they do where the first image is small. (Passing
// an entry of 100 KB costs more than a new pass, and such a pass to skip ahead once counted as a
// further reading of the package past the budget.)
TEST_F(TxfBoundedTest, ImagesInArchiveOrderLoadPastTheKeepBudget)
{
    const std::string png = ArborTest::ReadWholeFile(folder + "/other.png");
    for (const std::size_t padding : {std::size_t(1000), std::size_t(270) << 20})
    {
        const std::string stage = folder + "/padded-stage";
        std::filesystem::remove_all(stage);
        std::filesystem::create_directories(stage);
        WritePaddedPng(folder + "/other.png", stage + "/a0.png", padding);
        std::vector<std::string> names = {"a0.png"};
        for (int i = 1; i <= 4; ++i)
        {
            const std::string n = std::to_string(i);
            ArborTest::WriteWholeFile(stage + "/a" + n + "-skipped.bin", ArborTest::RandomBytes(100000, i));
            ArborTest::WriteWholeFile(stage + "/a" + n + ".png", png);
            names.push_back("a" + n + ".png");
        }
        ArborTest::WriteWholeFile(stage + "/model.txf", TxfNaming(names));
        ArborTest::WriteWholeFile(stage + "/model.dae", ColladaDocument::Naming(names));
        const std::string package = folder + "/padded-" + std::to_string(padding) + ".verdalis";
        std::filesystem::remove(package);
        ASSERT_EQ(0, ArborTest::Run({"bash", "-c", "7zz a -bd -bso0 -ms=off \"$0\" *", package}, stage));
        std::filesystem::remove_all(stage);
        std::vector<std::string> images;
        for (const ArborTest::SltEntry& entry : ArborTest::ListWith7zz(package))
            if (entry.path.size() > 4 && entry.path.compare(entry.path.size() - 4, 4, ".png") == 0)
                images.push_back(entry.path);
        ASSERT_EQ(names, images) << "the images in archive order";
        ArborTest::BoundedLimits limits;
        limits.wallTime = kControlBound;
        for (const char* model : {"/model.txf", "/model.dae"})
        {
            const ArborTest::BoundedResult result = ArborTest::RunBounded(LoadsImages(package + model, 5), limits);
            EXPECT_STREQ("returned", ArborTest::ToString(result.outcome)) << model << " " << padding << ": " << result.message;
        }
    }
}

// A texture entry is told by its first bytes: an entry of 300 MB of zeros (a 44 KB package) is
// refused as an entry of a few bytes that is no image is, within 256 MiB of address space, where
// reading it whole (and copying it) takes more. An image entry read whole decodes.
TEST_F(TxfBoundedTest, ATextureEntryIsToldByItsFirstBytes)
{
    const std::string zeros = Package("zeros.verdalis", {{"zeros.txf", TxfNaming({"zeros.png"})},
                                                         {"text.txf", TxfNaming({"text.png"})},
                                                         {"leaf.txf", TxfNaming({"leaf.png"})},
                                                         {"text.png", "not an image"},
                                                         {"leaf.png", ArborTest::ReadWholeFile(folder + "/leaf.png")}});
    ASSERT_EQ(0, ArborTest::Run({"bash", "-c", "head -c 300000000 /dev/zero | 7zz a -bd -bso0 -sizeros.png " + zeros},
                                folder));
    ArborTest::BoundedLimits limits;
    limits.addressSpaceBytes = ArborTest::AddressSpaceInUse() + (std::size_t(256) << 20);
    limits.wallTime = std::chrono::seconds(20);
    const ArborTest::BoundedResult control = ArborTest::RunBounded(Loads(zeros + "/text.txf"), limits);
    EXPECT_STREQ("threw", ArborTest::ToString(control.outcome));
    EXPECT_NE(std::string::npos, control.message.find("cannot decode texture image")) << control.message;
    const ArborTest::BoundedResult result = ArborTest::RunBounded(Loads(zeros + "/zeros.txf"), limits);
    EXPECT_STREQ(ArborTest::ToString(control.outcome), ArborTest::ToString(result.outcome));
    EXPECT_EQ(control.message, result.message);
    EXPECT_STREQ("returned", ArborTest::ToString(ArborTest::RunBounded(Loads(zeros + "/leaf.txf"), limits).outcome));
}

// Past what a load keeps of its packages: 288 texture entries of 1 MiB of zeros each in one block (a
// package of 50 KB, 288 MiB unpacked), named backwards by a COLLADA document, which loads with its
// colours where a texture fails. The load keeps what the budget holds, reads the package twice more
// for the entries it could not keep, then refuses them: bounded in memory as in archive order, and in
// time by archive order's time in the same run (four readings of the package against one), where a
// pass for each entry would decode the block some 30 times.
TEST_F(TxfBoundedTest, PastTheKeepBudgetALoadEndsAsInArchiveOrder)
{
    const std::string stage = folder + "/zeros-stage";
    std::filesystem::remove_all(stage);
    std::filesystem::create_directories(stage + "/z");
    std::vector<std::string> names;
    for (std::size_t i = 0; i < 288; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof name, "z/%05zu.png", i);
        names.push_back(name);
        std::filesystem::resize_file((std::ofstream(stage + "/" + name), stage + "/" + name), 1u << 20);
    }
    ArborTest::WriteWholeFile(stage + "/forwards.dae", ColladaDocument::Naming(names));
    ArborTest::WriteWholeFile(stage + "/backwards.dae", ColladaDocument::Naming(Backwards(names)));
    const std::string package = folder + "/zeros-solid.verdalis";
    std::filesystem::remove(package);
    ASSERT_EQ(0, ArborTest::Run({"7zz", "a", "-bd", "-bso0", "-ms=on", package, "z", "forwards.dae", "backwards.dae"},
                                stage));
    std::filesystem::remove_all(stage);
    ArborTest::BoundedLimits limits;
    limits.addressSpaceBytes = ArborTest::AddressSpaceInUse() + (std::size_t(384) << 20);
    const ArborTest::BoundedResult control = ExpectEndsAsControl("288 MiB of entries named backwards",
                                                                 Loads(package + "/backwards.dae"),
                                                                 Loads(package + "/forwards.dae"), limits);
    EXPECT_STREQ("returned", ArborTest::ToString(control.outcome)) << control.message;
}

// A PNG image (ImageMagick's) with a private chunk of `padding` zeros after its header, which a
// decoder passes over: a large file that decodes to a few pixels.
std::string PaddedPng(const std::string& png, std::size_t padding)
{
    const std::size_t afterHeader = 8 + 25; // signature, IHDR
    std::string chunk = "prVt" + std::string(padding, '\0');
    const std::uint32_t crc = ArborTest::Crc32(chunk);
    const auto bigEndian = [](std::uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    return png.substr(0, afterHeader) + bigEndian(std::uint32_t(padding)) + chunk + bigEndian(crc) +
           png.substr(afterHeader);
}

// A texture image's bytes are held once while it is decoded: a package entry's bytes are those the
// load's package session keeps, shared with the File and decoded in place, also where the txfc
// reader holds the file it opened for the decoding; a file on disk is read once. Each model names a
// 48 MiB PNG that decodes to 2 x 2 pixels; its peak address space, measured in a child, stays within
// the image's size and a little of the same model naming the bare PNG, where a copy of the bytes
// would take the image's size once more.
TEST_F(TxfBoundedTest, ATextureImagesBytesAreHeldOnce)
{
#if defined(ARBOR_TEST_UNDER_ASAN)
    GTEST_SKIP() << "the sanitizers' allocator reserves address space of its own";
#endif
    const std::size_t padding = std::size_t(48) << 20;
    const std::string png = ArborTest::ReadWholeFile(folder + "/other.png");
    const std::string padded = PaddedPng(png, padding);
    // Stored, so that no decoder's dictionary and no pass over the image to a model adds to a peak.
    const std::string packed = ArborTest::MakePackage(folder, "padded.verdalis",
                                                      {{"padded.png", padded},
                                                       {"bare.png", png},
                                                       {"padded.txf", TxfNaming({"padded.png"})},
                                                       {"bare.txf", TxfNaming({"bare.png"})},
                                                       {"padded.txfc2", TxfcNamingEach({"padded.png"})},
                                                       {"bare.txfc2", TxfcNamingEach({"bare.png"})}},
                                                      {"-mx=0"});
    std::filesystem::create_directories(folder + "/padded");
    for (const char* name : {"padded.txf", "bare.txf", "padded.txfc2", "bare.txfc2"})
        ArborTest::WriteWholeFile(folder + "/padded/" + name, ArborTest::ExtractWith7zz(packed, name));
    ArborTest::WriteWholeFile(folder + "/padded/padded.png", padded);
    ArborTest::WriteWholeFile(folder + "/padded/bare.png", png);
    // The peak address space of a load, as the child's message.
    const auto peakOf = [](const std::string& path) {
        const ArborTest::BoundedResult result = ArborTest::RunBounded([path] {
            { ReaderTest::LoadedModel model(path); }
            throw std::runtime_error(std::to_string(ArborTest::PeakAddressSpace()));
        });
        EXPECT_STREQ("threw", ArborTest::ToString(result.outcome)) << path << ": " << result.message;
        return std::stod("0" + result.message);
    };
    for (const std::string& where : {packed, folder + "/padded"})
        for (const char* model : {"txf", "txfc2"})
        {
            const std::string path = where + "/padded." + model;
            const double grown = peakOf(path) - peakOf(where + "/bare." + model);
            EXPECT_LT(grown, 1.5 * double(padding)) << path;
            EXPECT_GT(grown, 0.9 * double(padding)) << path;
        }
}

// A texture named 512,000 folders deep ("a/a/.../t.png", 1 MB), beside a name as long of one
// element, after an image that opens, in a model on disk and in a model entry of a package (whose
// package the image keeps for the load): finding where a name leads walks the name once, so each
// ends as its control does, in the reader's "cannot open" error, within a budget far below what
// looking at the disk or the kept packages for each of its folders took (about 25 s each).
TEST_F(TxfBoundedTest, ANameOfManyFoldersEndsAsItsControlDoes)
{
    const std::string many = Prefixed("a/", 511999, "t.png");
    const std::string one = std::string(many.size() - 4, 'a') + ".png";
    const std::string png = ArborTest::ReadWholeFile(folder + "/leaf.png");
    const auto model = [&](const std::string& label, const std::string& name, bool inPackage) {
        const std::string txf = TxfNaming({"leaf.png", name});
        if (!inPackage)
            return Write(label + ".txf", txf);
        return Package(label + ".verdalis", {{"model.txf", txf}, {"leaf.png", png}}) + "/model.txf";
    };
    struct Case
    {
        const char* name;
        std::string model, control, message, controlMessage;
    } cases[] = {
        {"on disk", model("long-many", many, false), model("long-one", one, false), "Cannot open file " + folder + "/" + many,
         "Cannot open file " + folder + "/" + one},
        {"in a package", model("long-many", many, true), model("long-one", one, true), "file not found in archive",
         "file not found in archive"},
    };
    // The error on disk names the whole path: the child compares it, as a report of 1 MB would
    // not pass through the pipe while the parent waits for the child.
    const auto failsWith = [](const std::string& path, const std::string& message) {
        return [path, message] {
            try
            {
                ReaderTest::LoadedModel loaded(path);
            }
            catch (const std::exception& e)
            {
                throw std::runtime_error(e.what() == message ? "the expected error"
                                                             : "another error: " + std::string(e.what()).substr(0, 200));
            }
        };
    };
    ArborTest::BoundedLimits limits;
    limits.wallTime = std::chrono::seconds(10);
    for (const Case& c : cases)
    {
        const ArborTest::BoundedResult control = ArborTest::RunBounded(failsWith(c.control, c.controlMessage), limits);
        EXPECT_EQ("threw", std::string(ArborTest::ToString(control.outcome))) << c.name;
        EXPECT_EQ("the expected error", control.message) << c.name;
        const ArborTest::BoundedResult result = ArborTest::RunBounded(failsWith(c.model, c.message), limits);
        EXPECT_EQ("threw", std::string(ArborTest::ToString(result.outcome))) << c.name;
        EXPECT_EQ("the expected error", result.message) << c.name;
    }
}

} // namespace
