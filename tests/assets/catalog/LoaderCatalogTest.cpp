/*
 * Exercises the Loader's catalogue calls, which wrap the client with wide-string identifiers and
 * write files. LoopbackService provides answers and records the decoded request. An unanswering
 * RawServer and a closed port stand in for a silent or unreachable service. UpdateOutputs presets
 * sentinel values so each test sees which outputs a call overwrote. IsOnlineService must report
 * false instead of throwing, and GetUpdateAvailable returns -1 with the outputs untouched on bad
 * input or failure. GetAllMetaData and GetPreviewImages let client, parse and file errors through
 * and leave no files behind.
 */
#include "assets/Loader.h"
#include "assets/CatalogService/Client.h"

#include "LoopbackService.h"
#include "RawServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using Orvelin::API::Assets::Loader;
using Orvelin::Base::Misc::Uuid;
using Orvelin::CatalogService::Client::Client;
using namespace CatalogTest;
namespace fs = std::filesystem;

namespace {

const char* const update = "00112233-4455-6677-8899-aabbccddeeff";

fs::path Scratch()
{
    // The "loader-" prefix keeps these folders apart from folders named only after the test.
    const fs::path folder = fs::path(ARBOR_TEST_TMP) / ("loader-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Targets a local port with no listener, so every call fails at connect.
std::string Closed() { return "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/Service.asmx"; }

struct UpdateOutputs
{
    // Sentinels that differ from every answer used here, so a changed field shows the call wrote
    // it.
    bool high = true, full = true;
    std::wstring id = L"unchanged";
    float version = 42;
    std::string info = "unchanged", message = "unchanged";

    int Ask(Loader& loader, const wchar_t* player)
    {
        // lastUpdateVersion is fixed at 1.5f, which the loopback reports back as 1.5.
        return loader.GetUpdateAvailable(player, 1.5f, high, full, id, version, info, message);
    }
};

} // namespace

TEST(LoaderCatalog, OnlineCheckNeverThrows)
{
    Loader loader;
    LoopbackService service(Catalogue{});
    loader.SetServiceURL(service.Url().c_str());
    EXPECT_TRUE(loader.IsOnlineService());
    loader.SetServiceURL(Closed().c_str());
    EXPECT_FALSE(loader.IsOnlineService());
    // A null URL must also give false rather than crash or throw.
    loader.SetServiceURL(nullptr);
    EXPECT_FALSE(loader.IsOnlineService());
}

TEST(LoaderCatalog, UpdateCheck)
{
    Catalogue catalogue;
    catalogue.updateID = update;
    catalogue.errorCode = 3;
    catalogue.updateVersion = 2.5;
    catalogue.isFullUpdate = true;
    LoopbackService service(catalogue);
    Loader loader;
    loader.SetServiceURL(service.Url().c_str());

    UpdateOutputs outputs;
    // The player is given in uppercase but must reach the service in lowercase. The return value 3
    // is the answer's error code.
    EXPECT_EQ(outputs.Ask(loader, L"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"), 3);
    EXPECT_EQ(outputs.id, L"00112233-4455-6677-8899-aabbccddeeff");
    EXPECT_FALSE(outputs.high);
    EXPECT_TRUE(outputs.full);
    EXPECT_FLOAT_EQ(outputs.version, 2.5f);
    // The answer has no updateInfo, so info is cleared even though it started as "unchanged".
    EXPECT_EQ(outputs.info, "");
    service.Stop();
    EXPECT_EQ(service.GetReceived().ruzaroID, std::optional<std::string>("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"));
    EXPECT_EQ(service.GetReceived().lastUpdateVersion, 1.5);
}

TEST(LoaderCatalog, UpdateCheckWithoutUpdateGivesTheNilText)
{
    LoopbackService service(Catalogue{});
    Loader loader;
    loader.SetServiceURL(service.Url().c_str());
    UpdateOutputs outputs;
    EXPECT_EQ(outputs.Ask(loader, L"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"), 0);
    // Without an updateID in the answer, the id output becomes the nil identifier's text, not an
    // empty string.
    EXPECT_EQ(outputs.id, L"00000000-0000-0000-0000-000000000000");
}

TEST(LoaderCatalog, MalformedPlayerOrSilentServiceGivesMinusOne)
{
    RawServer server({});
    Loader loader;
    loader.SetServiceURL(server.Url().c_str());
    // A malformed, an empty and a null player each give -1 without sending anything, as the empty
    // request list below shows.
    for (const wchar_t* player : { L"not an identifier", L"", static_cast<const wchar_t*>(nullptr) }) {
        UpdateOutputs outputs;
        EXPECT_EQ(outputs.Ask(loader, player), -1);
        EXPECT_EQ(outputs.id, L"unchanged");
        EXPECT_EQ(outputs.info, "unchanged");
        EXPECT_EQ(outputs.version, 42);
    }
    server.Stop();
    EXPECT_TRUE(server.Requests().empty());

    loader.SetServiceURL(Closed().c_str());
    UpdateOutputs outputs;
    // A transport failure also gives -1 and leaves the outputs untouched.
    EXPECT_EQ(outputs.Ask(loader, L"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"), -1);
    EXPECT_EQ(outputs.id, L"unchanged");
}

TEST(LoaderCatalog, MasterFileIsWrittenWithTheServiceVersion)
{
    Catalogue catalogue;
    catalogue.catalogueVersion = 10000000;
    catalogue.models = { { "m1", "Quercus robur", "Oak", "oak.p3d", 2, 3, 10.5, 20, 11 } };
    LoopbackService service(catalogue);
    Loader loader;
    loader.SetServiceURL(service.Url().c_str());
    // The version is sent as currentVersion 7 and then replaced by the service's 10000000, which
    // the file shows as "1e+07".
    double version = 7;
    std::string path = (Scratch() / "master.xml").string();
    loader.GetAllMetaData(version, path);
    EXPECT_EQ(version, 10000000);
    const std::string text = ReadAll(path);
    // Height 20 is written as "20", with no decimal part.
    EXPECT_NE(text.find("<MasterFile><Version>1e+07</Version><Models><ORV_ModelMinimum><MUID>m1</MUID>"
                        "<BotanicName>Quercus robur</BotanicName><CommonName>Oak</CommonName>"
                        "<ModelVersion>2</ModelVersion><ImageVersion>3</ImageVersion><FileName>oak.p3d</FileName>"
                        "<Width>10.5</Width><Height>20</Height><Depth>11</Depth></ORV_ModelMinimum></Models></MasterFile>"),
              std::string::npos)
        << text;
    service.Stop();
    EXPECT_EQ(service.GetReceived().currentVersion, 7);
}

TEST(LoaderCatalog, FailedCallsReachTheHostAndWriteNothing)
{
    Loader loader;
    loader.SetServiceURL(Closed().c_str());
    const fs::path folder = Scratch();
    double version = 1;
    std::string path = (folder / "master.xml").string();
    // Client failures reach the caller as ExceptionRequestFailed; the Loader does not turn them
    // into a return code here.
    EXPECT_THROW(loader.GetAllMetaData(version, path), Client::ExceptionRequestFailed);
    std::string model = update, prefix = (folder / "image").string();
    EXPECT_THROW(loader.GetPreviewImages(1, model, prefix), Client::ExceptionRequestFailed);
    std::string malformed = "nope";
    // A malformed model identifier fails with the parse exception before any request is made.
    EXPECT_THROW(loader.GetPreviewImages(1, malformed, prefix), Uuid::ExceptionParse);
    // None of the three failed calls may leave a master or image file behind.
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST(LoaderCatalog, PreviewImagesAreWrittenAndUnwritableOnesThrow)
{
    Catalogue catalogue;
    catalogue.images = { "one", "two", "three" };
    LoopbackService service(catalogue);
    Loader loader;
    loader.SetServiceURL(service.Url().c_str());
    const fs::path folder = Scratch();
    std::string model = update, prefix = (folder / "oak_").string();
    loader.GetPreviewImages(4, model, prefix);
    // Images are numbered from zero after the prefix, in the order the service sent them.
    EXPECT_EQ(ReadAll(folder / "oak_0.png"), "one");
    EXPECT_EQ(ReadAll(folder / "oak_1.png"), "two");
    EXPECT_EQ(ReadAll(folder / "oak_2.png"), "three");

    std::string missing = (folder / "missing" / "oak_").string();
    // The missing subfolder is not created, so the first image write fails with
    // std::runtime_error.
    EXPECT_THROW(loader.GetPreviewImages(4, model, missing), std::runtime_error);
    EXPECT_FALSE(fs::exists(folder / "missing"));
}
