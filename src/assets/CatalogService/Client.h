#pragma once
#include "assets/Uuid.h"

#include <unicode/unistr.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

class ServiceSoapProxy;

namespace Orvelin { namespace CatalogService { namespace Client {

// One model of the catalogue, copied out of the service's answer.
struct ModelMinimum
{
    std::string MUID;
    std::string BotanicName;
    std::string CommonName;
    double ModelVersion = 0;
    double ImageVersion = 0;
    std::string FileName;
    double Width = 0;
    double Height = 0;
    double Depth = 0;
};

// Client of the catalogue web service (SOAP 1.2, namespace "urn:Service"). Strings to and from the
// service are UTF-8. HTTPS endpoints are verified against the system's certificate store and host name.
class Client
{
public:
    // A call that failed in transport, HTTP, SOAP or XML; code is the SOAP runtime's status.
    class ExceptionRequestFailed : public std::exception
    {
    public:
        explicit ExceptionRequestFailed(int code);
        const char* what() const noexcept override { return message.c_str(); }

        std::string message;
        int code;
    };

    // An empty endpoint leaves the proxy on its built-in address.
    explicit Client(const icu::UnicodeString& endpoint);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Also an empty text is taken: the client then has no address and every call fails.
    void SetServiceURL(const icu::UnicodeString& url);
    const std::string& GetServiceURL() const { return endpoint; }

    bool HelloServer();
    // True for a service of version 1.2 up to (not including) 2.0; any failure answers false.
    bool GetServerVersion();
    int UpdateAviable(bool& isHighPriority, bool& isFullUpdate, Base::Misc::Uuid ruzaroID, double lastUpdateVersion,
                      Base::Misc::Uuid& updateID, float& updateVersion, std::string& updateInfo,
                      std::string& errorMessage);
    // version in: the caller's catalogue version; out: the service's.
    void GetMinimumMasterFile(double& version, std::vector<ModelMinimum>& models);
    // modelID is identifier text in UTF-8.
    void ORV_WS_GetImages(std::string modelID, std::vector<std::vector<unsigned char>>& images, double imgVersion);

private:
    std::string endpoint;
    std::unique_ptr<ServiceSoapProxy> proxy;
};

}}} // namespace Orvelin::CatalogService::Client
