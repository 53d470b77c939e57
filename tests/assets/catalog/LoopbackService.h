#pragma once
#include "soapServiceSoapService.h"

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace CatalogTest {

struct CatalogueModel
{
    std::string muid, botanicName, commonName, fileName;
    double modelVersion = 0, imageVersion = 0, width = 0, height = 0, depth = 0;
};

// What the loopback service answers.
struct Catalogue
{
    bool hello = true;
    int majorVersion = 1, minorVersion = 2;
    bool isHighPriority = false, isFullUpdate = false;
    std::optional<std::string> updateID, updateInfo, errorMessage;
    double updateVersion = 0;
    int errorCode = 0;
    std::vector<CatalogueModel> models;
    double catalogueVersion = 0;
    std::vector<std::string> images;
};

// What the loopback service received in its last requests.
struct Received
{
    std::optional<std::string> ruzaroID, modelID;
    double lastUpdateVersion = -1, currentVersion = -1, imgVersion = -1;
};

// The catalogue service generated from the same interface header as the client, serving on
// 127.0.0.1 (optionally over TLS with the given key-and-certificate file) until Stop.
class LoopbackService : public ServiceSoapService
{
public:
    explicit LoopbackService(Catalogue catalogue, const std::string& tlsKeyFile = std::string());
    ~LoopbackService() override;

    std::string Url() const;
    void Stop();
    const Received& GetReceived() const { return received; }

    ServiceSoapService* copy() override { return nullptr; }  // one server per test, never copied
    int HelloServer(_ns1__HelloServer*, _ns1__HelloServerResponse& response) override;
    int GetServerVersion(_ns1__GetServerVersion*, _ns1__GetServerVersionResponse& response) override;
    int UpdateAviable(_ns1__UpdateAviable* request, _ns1__UpdateAviableResponse& response) override;
    int GetMinimumMasterFile(_ns1__GetMinimumMasterFile* request, _ns1__GetMinimumMasterFileResponse& response) override;
    int ORV_USCOREWS_USCOREGetImages(_ns1__ORV_USCOREWS_USCOREGetImages* request,
                                     _ns1__ORV_USCOREWS_USCOREGetImagesResponse& response) override;

private:
    void Serve();
    char* Text(const std::optional<std::string>& text);

    Catalogue catalogue;
    Received received;
    bool tls = false;
    int port = 0;
    std::atomic<bool> stopping{ false };
    std::thread thread;
};

} // namespace CatalogTest
