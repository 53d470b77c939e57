#include "plant/readers/Companion.h"
#include "plant/readers/collada/ColladaReader.h"
#include "plant/readers/lipf/LipfReader.h"

#include "PackageEdits.h"
#include "Packages.h"
#include "PlantTestFiles.h"
#include "plant/TextureImage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>

using namespace Orvelin::API;
using namespace Orvelin::API::Plant::Loader;
namespace fs = std::filesystem;

namespace {

const std::string fixtures = ARBOR_FIXTURES;

// Names resolve beside this model file, where leaf.png (4 x 4) lies.
std::unique_ptr<Assets::File> ColladaModel()
{
    return PlantTest::OpenFile(fixtures + "/collada/plant_triangles.dae");
}

std::string FailureOf(const std::function<void()>& request)
{
    try
    {
        request();
    }
    catch (const std::exception& error)
    {
        return error.what();
    }
    return "";
}

TEST(ImageShare, EachImageIsDecodedOncePerLoad)
{
    const auto model = ColladaModel();
    ImageShare share;
    CompanionImages images(share, PlantTest::TestLoader(), *model, std::string());
    const boost::shared_ptr<Plant::Texture> leaf = images.Decode("leaf.png", kColourImage);
    ASSERT_TRUE(leaf);
    EXPECT_EQ(leaf->GetData().GetLevel(0).width, 4u);
    EXPECT_EQ(images.Decode("leaf.png", kColourImage), leaf);
    EXPECT_EQ(images.TryDecode("leaf.png", kColourImage), leaf);
    // Another spelling the Loader finds at the same path is the same image.
    EXPECT_EQ(images.Decode("./leaf.png", kColourImage), leaf);
    // So is a request of another run over the same file (a reader's second variant).
    CompanionImages again(share, PlantTest::TestLoader(), *model, std::string(), "COLLADA Error: ");
    EXPECT_EQ(again.Decode("leaf.png", kColourImage), leaf);
    // Other decode options make other pixels.
    const boost::shared_ptr<Plant::Texture> plain = images.Decode("leaf.png", kPlainImage);
    EXPECT_NE(plain, leaf);
    EXPECT_EQ(images.Decode("./leaf.png", kPlainImage), plain);
    // A new load decodes anew.
    ImageShare next;
    EXPECT_NE(CompanionImages(next, PlantTest::TestLoader(), *model, std::string()).Decode("leaf.png", kColourImage),
              leaf);
}

// A request that failed fails again alike without looking at the file again: both images are made
// sound after the first request, and the load still meets the first failure.
TEST(ImageShare, AFailureIsRememberedForTheLoad)
{
    const fs::path dir = fs::path(ARBOR_TEST_TMP) / "remembered";
    fs::remove_all(dir);
    fs::create_directories(dir);
    { std::ofstream(dir / "model.dae") << "beside the images"; }
    { std::ofstream(dir / "garbage.png") << "no image at all"; }
    const auto model = PlantTest::OpenFile((dir / "model.dae").string());
    ImageShare share;
    CompanionImages images(share, PlantTest::TestLoader(), *model, std::string());

    struct
    {
        const char* name;
        std::string failure; // of the first request
    } cases[] = {{"missing.png", ""}, {"garbage.png", ""}};
    for (auto& c : cases)
        c.failure = FailureOf([&] { images.Decode(c.name, kColourImage); });
    EXPECT_NE(cases[0].failure, "");
    EXPECT_EQ(cases[1].failure, "cannot decode texture image");

    for (const auto& c : cases)
        fs::copy_file(fs::path(fixtures) / "collada/leaf.png", dir / c.name, fs::copy_options::overwrite_existing);
    for (const auto& c : cases)
    {
        EXPECT_EQ(FailureOf([&] { images.Decode(c.name, kColourImage); }), c.failure) << c.name;
        EXPECT_FALSE(images.TryDecode(c.name, kColourImage)) << c.name;
        // The next load finds the image that is there now.
        ImageShare next;
        EXPECT_TRUE(CompanionImages(next, PlantTest::TestLoader(), *model, std::string()).TryDecode(c.name, kColourImage))
            << c.name;
    }
}

TEST(ImageShare, ImagesPastTheBudgetEndTheLoad)
{
    const auto model = ColladaModel();
    // leaf.png's chain takes (16 + 4 + 1) x 4 bytes, 3x1.png's (4 + 2 + 1) x 4: one fits, both do not.
    ImageShare share(100);
    CompanionImages images(share, PlantTest::TestLoader(), *model, std::string(), "LIPF Error: ");
    const boost::shared_ptr<Plant::Texture> leaf = images.Decode("leaf.png", kColourImage);
    EXPECT_EQ(ImageShare::Bytes(leaf->GetData()), 84u);
    EXPECT_EQ(images.Decode("./leaf.png", kColourImage), leaf);
    const std::string refused = "LIPF Error: texture images take more than 100 bytes!";
    const std::string other = "../images/3x1.png";
    for (int request = 0; request < 2; ++request)
    {
        EXPECT_THROW(images.TryDecode(other, kColourImage), ImageBudgetExceeded) << request;
        try
        {
            images.Decode(other, kColourImage);
            FAIL() << request;
        }
        catch (const ImageBudgetExceeded& error)
        {
            EXPECT_EQ(error.what(), refused);
        }
    }
    // The budget holds for the whole load; a reader without a prefix of its own gets the bare text.
    CompanionImages bare(share, PlantTest::TestLoader(), *model, "other scope");
    EXPECT_EQ(FailureOf([&] { bare.Decode("../images/3x1.png", kPlainImage); }),
              "texture images take more than 100 bytes!");
}

// The COLLADA fixture with its image named by an absolute URL that does not exist, so that only
// the reader's second try, the bare name beside the model, finds it.
std::string ColladaWithFallbackName()
{
    const fs::path dir = fs::path(ARBOR_TEST_TMP) / "fallback";
    fs::create_directories(dir);
    fs::copy_file(fs::path(fixtures) / "collada/leaf.png", dir / "leaf.png", fs::copy_options::overwrite_existing);
    std::ifstream in(fixtures + "/collada/plant_triangles.dae");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string name = "<init_from>leaf.png";
    const std::size_t at = text.find(name);
    EXPECT_NE(at, std::string::npos);
    text.replace(at, name.size(), "<init_from>file:///nowhere/at/all/leaf.png");
    std::ofstream(dir / "model.dae") << text;
    return (dir / "model.dae").string();
}

// The XML readers take their images from the load's share and end the load with its budget error,
// in their own words.
TEST(ImageShare, TheXmlReadersEndTheLoadPastTheBudget)
{
    using Load = std::function<void(Assets::File&, ImageShare&)>;
    const Load collada = [](Assets::File& file, ImageShare& share) {
        Plant::ModelVariant variant;
        bool cloud = true;
        LoadCollada(variant, file, PlantTest::TestLoader(), share, cloud);
    };
    const std::string colladaError = "COLLADA Error: texture images take more than 40 bytes!";
    const struct
    {
        std::string model;
        Load load;
        std::string error;
    } cases[] = {
        {fixtures + "/collada/plant_triangles.dae", collada, colladaError},
        {ColladaWithFallbackName(), collada, colladaError},
        {fixtures + "/lipf/textured.lipf",
         [](Assets::File& file, ImageShare& share) {
             std::unique_ptr<Plant::FileFormatSpecificModelData> data;
             Plant::ModelVariant variant;
             bool cloud = true;
             LoadLipf(data, file, PlantTest::TestLoader(), share, variant, cloud);
         },
         "LIPF Error: texture images take more than 40 bytes!"},
    };
    for (const auto& c : cases)
    {
        const auto file = PlantTest::OpenFile(c.model);
        // Either leaf.png takes more than 40 bytes with its mipmap chain.
        ImageShare share(40);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        std::string failure;
        try
        {
            c.load(*file, share);
        }
        catch (const ImageBudgetExceeded& error)
        {
            failure = error.what();
        }
        testing::internal::GetCapturedStdout();
        const std::string reported = testing::internal::GetCapturedStderr();
        EXPECT_EQ(failure, c.error) << c.model << reported;
    }
}

// A texture that is a package entry is opened as far as its first bytes, and whole only where they
// are an image's; its outcome is still what loading the whole entry and decoding it gives: an entry
// that is no image fails to decode, or to extract where its data is damaged further on, and an
// image damaged after its first bytes fails to extract.
TEST(ImageShare, ATextureEntryEndsAsTheWholeEntryDecodedDoes)
{
    const fs::path dir = fs::path(ARBOR_TEST_TMP) / "entries";
    fs::create_directories(dir);
    const std::string png = ArborTest::ReadWholeFile(fixtures + "/collada/leaf.png");
    // An image of 300 KB that decodes to its 4 x 4 pixels: a private chunk of bytes that do not
    // compress after its header, which a decoder passes over.
    std::string chunk = "prVt" + ArborTest::RandomBytes(300000, 1);
    const std::uint32_t crc = ArborTest::Crc32(chunk);
    const auto bigEndian = [](std::uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    const std::string padded = png.substr(0, 33) + bigEndian(300000) + chunk + bigEndian(crc) + png.substr(33);
    const auto package = [&](const std::string& name, const std::string& bytes) {
        return ArborTest::MakePackage(dir.string(), name + ".verdalis", {{"entry.png", bytes}}, {"-m0=LZMA2"});
    };
    // Damage half way through the package, in the packed data (the header database stands after it).
    const auto damaged = [&](const std::string& name, const std::string& bytes) {
        const std::string intact = package(name, bytes);
        return ArborTest::Damage(intact, name + "-damaged.verdalis", fs::file_size(intact) / 2, 16);
    };
    const std::string paths[] = {
        package("text", ArborTest::NumbersText(300000, 1)),  damaged("text", ArborTest::NumbersText(300000, 1)),
        package("padded", padded),                           damaged("padded", padded),
        package("short", "no image"),                        package("leaf", png),
    };
    const auto model = ColladaModel();
    ImageShare share;
    CompanionImages images(share, PlantTest::TestLoader(), *model, std::string());
    for (const std::string& path : paths)
    {
        const std::string name = path + "/entry.png";
        const std::string whole = FailureOf([&] {
            const std::unique_ptr<Assets::File> file(PlantTest::TestLoader().Load(name.c_str(), nullptr));
            LoadTextureImage(*file, true, true, true);
        });
        EXPECT_EQ(FailureOf([&] { images.Decode(name, kColourImage); }), whole) << name;
    }
    EXPECT_EQ(FailureOf([&] { images.Decode(paths[0] + "/entry.png", kColourImage); }), "cannot decode texture image");
    EXPECT_EQ(FailureOf([&] { images.Decode(paths[1] + "/entry.png", kColourImage); }),
              "cannot extract file from archive");
    EXPECT_EQ(FailureOf([&] { images.Decode(paths[2] + "/entry.png", kColourImage); }), "");
    EXPECT_EQ(FailureOf([&] { images.Decode(paths[3] + "/entry.png", kColourImage); }),
              "cannot extract file from archive");
}

} // namespace
