/*
 * Exercises the catalogue SOAP client against two peers. LoopbackService answers from a Catalogue
 * struct and records the decoded request fields. RawServer replays canned response bodies in order
 * and keeps each raw request text. The loopback tests check that each operation copies the answer
 * into its output parameters. The raw tests check action and element names, omitted nil
 * identifiers, and how faults, missing results, malformed XML and unexpected types become
 * ExceptionRequestFailed codes. A fixture covers HTTPS peers verified against the trust store and
 * the host name. Every test stops its peer before reading GetReceived() or Requests().
 */
#include "assets/CatalogService/Client.h"

#include "LoopbackService.h"
#include "../Packages.h"
#include "RawServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using Orvelin::Base::Misc::Uuid;
using Orvelin::CatalogService::Client::Client;
using Orvelin::CatalogService::Client::ModelMinimum;
using namespace CatalogTest;

namespace {

// Converts UTF-8 text to the ICU string type that the Client constructor and Uuid take.
icu::UnicodeString U(const std::string& text) { return icu::UnicodeString::fromUTF8(text); }
Uuid Id(const char* text) { return Uuid(icu::UnicodeString(text)); }
// Turns a Uuid back into UTF-8. The comparison with the lowercase update text below expects
// ToString to produce lowercase hex.
std::string Text(const Uuid& id)
{
    std::string text;
    id.ToString().toUTF8String(text);
    return text;
}

const char* const player = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
const char* const update = "00112233-4455-6677-8899-aabbccddeeff";

// Runs the call and returns the code carried by ExceptionRequestFailed, after checking that what()
// reads "ExceptionRequestFailed: " followed by that code (code 3 gives "ExceptionRequestFailed:
// 3"). If nothing is thrown, it records a failure and returns 0. Any other exception type
// propagates and fails the test.
template <class Call>
int FailureCode(Call call)
{
    try {
        call();
    } catch (const Client::ExceptionRequestFailed& e) {
        EXPECT_EQ(std::string(e.what()), "ExceptionRequestFailed: " + std::to_string(e.code));
        return e.code;
    }
    ADD_FAILURE() << "no ExceptionRequestFailed";
    return 0;
}

} // namespace

// ---- against the loopback service generated from the same interface header ----

TEST(CatalogClient, HelloAndServerVersion)
{
    // Among these cases, only major 1 with minor 2 or above must make GetServerVersion true. hello
    // is set to the same value, so HelloServer only echoes the loopback's flag.
    struct Case { int major, minor; bool expected; };
    const Case cases[] = { { 1, 1, false }, { 1, 2, true }, { 1, 9, true }, { 2, 0, false }, { 0, 5, false } };
    for (const Case& c : cases) {
        Catalogue catalogue;
        catalogue.majorVersion = c.major;
        catalogue.minorVersion = c.minor;
        catalogue.hello = c.expected;
        LoopbackService service(catalogue);
        Client client(U(service.Url()));
        EXPECT_EQ(client.GetServerVersion(), c.expected) << c.major << "." << c.minor;
        EXPECT_EQ(client.HelloServer(), c.expected);
    }
}

TEST(CatalogClient, UpdateAviableCopiesTheAnswer)
{
    Catalogue catalogue;
    catalogue.isHighPriority = true;
    catalogue.isFullUpdate = false;
    catalogue.updateID = update;
    catalogue.updateVersion = 3.25;
    catalogue.updateInfo = "Gr\xC3\xB6\xC3\x9F" "e \xE2\x9C\x93";  // UTF-8 travels unchanged
    catalogue.errorMessage = "none";
    catalogue.errorCode = 7;
    LoopbackService service(catalogue);
    Client client(U(service.Url()));

    // Each output starts at a value different from the answer's, so every assertion below shows an
    // overwrite.
    bool high = false, full = true;
    Uuid updateID;
    float version = 0;
    std::string info, message;
    // The return value is the answer's errorCode, 7, not a transport status.
    EXPECT_EQ(client.UpdateAviable(high, full, Id(player), 1.5, updateID, version, info, message), 7);
    service.Stop();
    EXPECT_TRUE(high);
    EXPECT_FALSE(full);
    EXPECT_EQ(Text(updateID), update);
    EXPECT_FLOAT_EQ(version, 3.25f);
    EXPECT_EQ(info, *catalogue.updateInfo);
    EXPECT_EQ(message, "none");
    // The player identifier is sent as its lowercase text form.
    EXPECT_EQ(service.GetReceived().ruzaroID, std::optional<std::string>(player));
    EXPECT_EQ(service.GetReceived().lastUpdateVersion, 1.5);
}

TEST(CatalogClient, NilPlayerIsNotSentAndAbsentStringsBecomeEmpty)
{
    // A default Catalogue gives false flags, a zero error code and no optional strings.
    LoopbackService service(Catalogue{});  // no updateID, updateInfo or errorMessage in the answer
    Client client(U(service.Url()));
    bool high = true, full = true;
    // updateID and the strings are preset, so the checks below show that absent answer fields
    // reset them to nil and empty instead of leaving them alone.
    Uuid updateID = Id(update);
    float version = 9;
    std::string info = "old", message = "old";
    // A nil Uuid() for the player must leave ruzaroID out of the request entirely.
    EXPECT_EQ(client.UpdateAviable(high, full, Uuid(), 0, updateID, version, info, message), 0);
    service.Stop();
    EXPECT_FALSE(service.GetReceived().ruzaroID.has_value());
    EXPECT_TRUE(updateID.IsNull());
    EXPECT_EQ(info, "");
    EXPECT_EQ(message, "");
}

TEST(CatalogClient, MasterFileModelsInOrder)
{
    Catalogue catalogue;
    catalogue.catalogueVersion = 4.5;
    catalogue.models = { { "m1", "Quercus robur", "Stiel-Eiche", "oak.p3d", 2, 3, 10.5, 20.25, 11 },
                         { "m2", "Acer", "Ahorn", "maple.p3d", 1, 1, 1, 2, 3 } };
    LoopbackService service(catalogue);
    Client client(U(service.Url()));
    // The version is both input and output: 1.25 is sent as currentVersion and then replaced by
    // the catalogue's 4.5.
    double version = 1.25;
    // Five preset entries shrink to the two returned models, so the vector is replaced, not
    // appended to.
    std::vector<ModelMinimum> models(5);
    client.GetMinimumMasterFile(version, models);
    service.Stop();
    EXPECT_EQ(service.GetReceived().currentVersion, 1.25);
    EXPECT_EQ(version, 4.5);
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[0].MUID, "m1");
    EXPECT_EQ(models[0].BotanicName, "Quercus robur");
    EXPECT_EQ(models[0].CommonName, "Stiel-Eiche");
    EXPECT_EQ(models[0].FileName, "oak.p3d");
    EXPECT_EQ(models[0].ModelVersion, 2);
    EXPECT_EQ(models[0].ImageVersion, 3);
    EXPECT_EQ(models[0].Width, 10.5);
    EXPECT_EQ(models[0].Height, 20.25);
    EXPECT_EQ(models[0].Depth, 11);
    EXPECT_EQ(models[1].MUID, "m2");
}

TEST(CatalogClient, EmptyCatalogueStillGivesItsVersion)
{
    Catalogue catalogue;
    catalogue.catalogueVersion = 10000000;
    LoopbackService service(catalogue);
    Client client(U(service.Url()));
    double version = 0;
    // The three preset entries must be cleared even when the catalogue lists no models.
    std::vector<ModelMinimum> models(3);
    client.GetMinimumMasterFile(version, models);
    EXPECT_TRUE(models.empty());
    EXPECT_EQ(version, 10000000);
}

TEST(CatalogClient, ImagesAreDecodedInOrder)
{
    Catalogue catalogue;
    // The explicit length 10 keeps the embedded NUL and the bytes after it. The empty second image
    // must survive as an empty entry, not be dropped.
    catalogue.images = { std::string("\x89PNG\r\n\x1A\n\0\xFF", 10), "", "third" };
    LoopbackService service(catalogue);
    Client client(U(service.Url()));
    // One preset entry is replaced by the three decoded images.
    std::vector<std::vector<unsigned char>> images(1);
    client.ORV_WS_GetImages(update, images, 2.5);
    service.Stop();
    ASSERT_EQ(images.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(std::string(images[i].begin(), images[i].end()), catalogue.images[i]) << i;
    EXPECT_EQ(service.GetReceived().modelID, std::optional<std::string>(update));
    EXPECT_EQ(service.GetReceived().imgVersion, 2.5);
}

TEST(CatalogClient, MalformedModelIdIsNotSent)
{
    RawServer server({});
    Client client(U(server.Url()));
    std::vector<std::vector<unsigned char>> images;
    // A model identifier that is not a UUID fails while parsing, before any connection is made,
    // which is why the raw peer records no request.
    EXPECT_THROW(client.ORV_WS_GetImages("not-a-uuid", images, 1), Uuid::ExceptionParse);
    server.Stop();
    EXPECT_TRUE(server.Requests().empty());
}

// ---- requests on the wire and canned answers from a raw loopback peer ----

TEST(CatalogClient, RequestsCarryTheActionAndLeaveNilIdentifiersOut)
{
    // A minimal UpdateAviable answer. Two copies are queued because RawServer answers each call
    // with the next body.
    const std::string answer = RawServer::Envelope(
        "<UpdateAviableResponse xmlns=\"urn:Service\"><UpdateAviableResult>"
        "<isHighPriority>false</isHighPriority><isFullUpdate>true</isFullUpdate><updateVersion>1</updateVersion>"
        "<errorCode>0</errorCode></UpdateAviableResult></UpdateAviableResponse>");
    RawServer server({ answer, answer });
    Client client(U(server.Url()));
    bool high, full;
    Uuid updateID;
    float version;
    std::string info, message;
    client.UpdateAviable(high, full, Uuid(), 2, updateID, version, info, message);
    client.UpdateAviable(high, full, Id(player), 2, updateID, version, info, message);
    server.Stop();
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const std::string& request : requests) {
        // Each request must use the SOAP 1.2 content type, with the operation's action as a
        // parameter.
        EXPECT_NE(request.find("application/soap+xml"), std::string::npos);
        EXPECT_NE(request.find("action=\"urn:Service/UpdateAviable\""), std::string::npos);
        EXPECT_NE(request.find("<ns1:UpdateAviable>"), std::string::npos);
        EXPECT_NE(request.find("<ns1:lastUpdateVersion>2</ns1:lastUpdateVersion>"), std::string::npos);
        EXPECT_NE(request.find("xmlns:ns1=\"urn:Service\""), std::string::npos);
    }
    // With the nil player, the ruzaroID element is missing altogether rather than sent empty. The
    // second call sends the player's text.
    EXPECT_EQ(requests[0].find("ruzaroID"), std::string::npos);
    EXPECT_NE(requests[1].find(std::string("<ns1:ruzaroID>") + player + "</ns1:ruzaroID>"), std::string::npos);
    EXPECT_TRUE(full);
}

TEST(CatalogClient, EveryOperationNamesItsActionAndElement)
{
    const std::string fault = RawServer::Envelope(
        "<soap12:Fault><soap12:Code><soap12:Value>soap12:Receiver</soap12:Value></soap12:Code>"
        "<soap12:Reason><soap12:Text xml:lang=\"en\">no</soap12:Text></soap12:Reason></soap12:Fault>");
    // One fault answer for each of the five operations, consumed in the order of the calls below.
    RawServer server(std::vector<std::string>(5, fault));
    Client client(U(server.Url()));
    bool flag;
    Uuid id;
    float number;
    std::string text;
    double version = 0;
    std::vector<ModelMinimum> models;
    std::vector<std::vector<unsigned char>> images;
    EXPECT_THROW(client.HelloServer(), Client::ExceptionRequestFailed);
    // On a fault, GetServerVersion gives false instead of throwing, unlike the other four
    // operations.
    EXPECT_FALSE(client.GetServerVersion());
    EXPECT_THROW(client.UpdateAviable(flag, flag, Id(player), 1, id, number, text, text), Client::ExceptionRequestFailed);
    EXPECT_THROW(client.GetMinimumMasterFile(version, models), Client::ExceptionRequestFailed);
    // The all-zero identifier parses as the nil Uuid, so it is left out of the request like a nil
    // player.
    EXPECT_THROW(client.ORV_WS_GetImages("00000000-0000-0000-0000-000000000000", images, 1),
                 Client::ExceptionRequestFailed);
    server.Stop();

    const std::vector<std::string> requests = server.Requests();
    const char* const operations[] = { "HelloServer", "GetServerVersion", "UpdateAviable", "GetMinimumMasterFile",
                                       "ORV_WS_GetImages" };
    ASSERT_EQ(requests.size(), 5u);
    // Request i belongs to operations[i] because the calls above are made in that order.
    for (size_t i = 0; i < 5; ++i) {
        const std::string op = operations[i];
        EXPECT_NE(requests[i].find("action=\"urn:Service/" + op + "\""), std::string::npos) << op;
        EXPECT_NE(requests[i].find("<ns1:" + op), std::string::npos) << op;
        EXPECT_NE(requests[i].find("http://www.w3.org/2003/05/soap-envelope"), std::string::npos) << op;
    }
    // HelloServer has no parameters, so its body element must be empty.
    EXPECT_NE(requests[0].find("<ns1:HelloServer></ns1:HelloServer>"), std::string::npos);
    EXPECT_NE(requests[3].find("<ns1:currentVersion>0</ns1:currentVersion>"), std::string::npos);
    // The nil model identifier is left out; the version is still sent.
    EXPECT_EQ(requests[4].find("modelID"), std::string::npos);
    EXPECT_NE(requests[4].find("<ns1:imgVersion>1</ns1:imgVersion>"), std::string::npos);
}

TEST(CatalogClient, CannedAnswers)
{
    const std::string nilEntryMaster = RawServer::Envelope(
        "<GetMinimumMasterFileResponse xmlns=\"urn:Service\"><GetMinimumMasterFileResult><Models>"
        "<ORV_ModelMinimum xsi:nil=\"true\"/>"
        "<ORV_ModelMinimum><MUID>m</MUID><Width>2</Width><Unknown>skipped</Unknown></ORV_ModelMinimum>"
        "</Models><Version>3</Version></GetMinimumMasterFileResult></GetMinimumMasterFileResponse>");
    const std::string noResult = RawServer::Envelope("<GetMinimumMasterFileResponse xmlns=\"urn:Service\"/>");
    const std::string fault = RawServer::Envelope(
        "<soap12:Fault><soap12:Code><soap12:Value>soap12:Receiver</soap12:Value></soap12:Code>"
        "<soap12:Reason><soap12:Text xml:lang=\"en\">catalogue offline</soap12:Text></soap12:Reason></soap12:Fault>");
    // Answers are consumed in order: the master file with a nil entry, a response without a result
    // element, a fault, then text that is not XML.
    RawServer server({ nilEntryMaster, noResult, fault, "<not xml" });
    Client client(U(server.Url()));

    double version = 0;
    std::vector<ModelMinimum> models;
    // The unknown element is skipped, and missing fields keep empty strings and zeros, so only
    // MUID and Width of the second model are set.
    client.GetMinimumMasterFile(version, models);
    EXPECT_EQ(version, 3);
    ASSERT_EQ(models.size(), 2u);  // a nil entry becomes an empty model
    EXPECT_EQ(models[0].MUID, "");
    EXPECT_EQ(models[0].Width, 0);
    EXPECT_EQ(models[1].MUID, "m");
    EXPECT_EQ(models[1].BotanicName, "");
    EXPECT_EQ(models[1].Width, 2);

    // A response element without its result gives SOAP_NO_TAG rather than an empty catalogue.
    EXPECT_EQ(FailureCode([&] { client.GetMinimumMasterFile(version, models); }), SOAP_NO_TAG);
    EXPECT_EQ(FailureCode([&] { client.HelloServer(); }), SOAP_FAULT);
    // A body that does not parse must still give some non-zero code.
    EXPECT_NE(FailureCode([&] { client.HelloServer(); }), 0);
}

TEST(CatalogClient, ImageItemsTypedAsBase64OrAnyAreDecodedAndOtherTypesFailTheCall)
{
    auto images = [](const std::string& items) {
        return RawServer::Envelope("<ORV_WS_GetImagesResponse xmlns=\"urn:Service\"><ORV_WS_GetImagesResult>" + items
                                   + "</ORV_WS_GetImagesResult></ORV_WS_GetImagesResponse>");
    };
    // The first answer mixes untyped items, xsd:base64Binary, a base64 type under another prefix
    // and namespace, and xsd:any. All must decode: "AAEC" to 0,1,2; "/w==" to 0xFF; "QQ==" to 'A'.
    // The second answer adds an xsd:string item.
    RawServer server({ images("<anyType>AAEC</anyType><anyType xsi:type=\"xsd:base64Binary\">/w==</anyType>"
                              "<anyType xmlns:q=\"urn:q\" xsi:type=\"q:base64\">QQ==</anyType>"
                              "<anyType xsi:type=\"xsd:any\">AAEC</anyType>"),
                       images("<anyType>AAEC</anyType><anyType xsi:type=\"xsd:string\">text</anyType>") });
    Client client(U(server.Url()));
    std::vector<std::vector<unsigned char>> result;
    client.ORV_WS_GetImages(update, result, 1);
    ASSERT_EQ(result.size(), 4u);
    EXPECT_EQ(result[0], (std::vector<unsigned char>{ 0, 1, 2 }));
    EXPECT_EQ(result[1], (std::vector<unsigned char>{ 0xFF }));
    EXPECT_EQ(result[2], (std::vector<unsigned char>{ 'A' }));
    EXPECT_EQ(result[3], (std::vector<unsigned char>{ 0, 1, 2 }));
    // A single item of another type fails the whole call with SOAP_TYPE, even though the item
    // before it is valid.
    EXPECT_EQ(FailureCode([&] { client.ORV_WS_GetImages(update, result, 1); }), SOAP_TYPE);
}

// ---- transport failures ----

TEST(CatalogClient, ClosedPortAndEmptyAddressFail)
{
    // Nothing listens on ClosedPort(), so the connection is refused and HelloServer reports
    // SOAP_TCP_ERROR.
    Client client(U("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/Service.asmx"));
    EXPECT_EQ(FailureCode([&] { client.HelloServer(); }), SOAP_TCP_ERROR);
    EXPECT_FALSE(client.GetServerVersion());

    LoopbackService service(Catalogue{});
    Client emptied(U(service.Url()));
    EXPECT_TRUE(emptied.HelloServer());
    // Clearing the URL on a client that just worked must make later calls fail, not reuse the
    // earlier address.
    emptied.SetServiceURL(icu::UnicodeString());
    EXPECT_EQ(emptied.GetServiceURL(), "");
    EXPECT_NE(FailureCode([&] { emptied.HelloServer(); }), 0);
}

// ---- HTTPS: the peer is verified against the trust store and the host name ----

class CatalogClientTls : public ::testing::Test
{
protected:
    // A self-signed certificate and key in one file, made by the system's openssl.
    static std::string MakeCertificate(const std::string& name, const std::string& host, const std::string& altNames)
    {
        // Certificates go into a folder per test, so the tests do not overwrite each other's
        // files.
        const std::string folder = std::string(ARBOR_TEST_TMP) + "/tls-"
            + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(folder);
        const std::string key = folder + "/" + name + ".key", cert = folder + "/" + name + ".crt";
        // Self-signed RSA key and certificate valid for one day, with the host as common name and
        // altNames as subjectAltName. -nodes leaves the key unencrypted so the service can load
        // it.
        const int status = ArborTest::Run({ "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-keyout", key,
              "-out", cert, "-subj", "/CN=" + host, "-addext", "subjectAltName=" + altNames }, folder);
        EXPECT_EQ(status, 0) << "openssl req";
        // The key and certificate are concatenated into one PEM file, which is the form
        // LoopbackService is given.
        const std::string both = folder + "/" + name + ".pem";
        std::ofstream out(both);
        out << std::ifstream(key).rdbuf() << std::ifstream(cert).rdbuf();
        return both;
    }
    // Removes the trust-store override so later tests use the default store again.
    void TearDown() override { ::unsetenv("SSL_CERT_FILE"); }
};

TEST_F(CatalogClientTls, SelfSignedPeerIsRefused)
{
    LoopbackService service(Catalogue{}, MakeCertificate("selfsigned", "127.0.0.1", "IP:127.0.0.1"));
    Client client(U(service.Url()));
    // The certificate is in no trust store, so the handshake is refused with SOAP_SSL_ERROR.
    EXPECT_EQ(FailureCode([&] { client.HelloServer(); }), SOAP_SSL_ERROR);
}

TEST_F(CatalogClientTls, TrustedPeerIsAcceptedOnlyForItsHostName)
{
    // OpenSSL's default trust store can be pointed at one file; this trusts our test certificates.
    const std::string right = MakeCertificate("right", "127.0.0.1", "IP:127.0.0.1");
    const std::string wrong = MakeCertificate("wrong", "catalog.example.invalid", "DNS:catalog.example.invalid");
    // The bundle holds both PEM files, so trust alone cannot explain the second refusal.
    const std::string bundle = right + ".bundle";
    {
        std::ofstream out(bundle);
        out << std::ifstream(right).rdbuf() << std::ifstream(wrong).rdbuf();
    }
    ::setenv("SSL_CERT_FILE", bundle.c_str(), 1);
    {
        LoopbackService service(Catalogue{}, right);
        Client client(U(service.Url()));
        EXPECT_TRUE(client.HelloServer());
    }
    {
        LoopbackService service(Catalogue{}, wrong);
        Client client(U(service.Url()));
        EXPECT_EQ(FailureCode([&] { client.HelloServer(); }), SOAP_SSL_ERROR);
    }
}
