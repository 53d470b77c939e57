/*
 * Wraps the generated SOAP proxy. Each public call fills a request, runs the operation, checks the
 * status and copies the answer into plain C++ values. A CallGuard made at the start of each call
 * releases the runtime's deserialised data when the call leaves, so every string and pointer of a
 * response must be copied before the method returns. Transport or SOAP errors and missing result
 * elements throw ExceptionRequestFailed, except in GetServerVersion, which answers false.
 */
#include "assets/CatalogService/Client.h"

#include "assets/TextConversion.h"

#include "soapServiceSoapProxy.h"

#include <cassert>

namespace Orvelin { namespace CatalogService { namespace Client {

using Base::Misc::Uuid;

namespace {

// Releases everything the call deserialised when the operation leaves, also by an exception.
class CallGuard
{
public:
    explicit CallGuard(ServiceSoapProxy& proxy) : proxy(proxy) {}
    ~CallGuard()
    {
        // destroy runs inside a destructor, so anything it throws is swallowed here rather than
        // escaping during stack unwinding and ending the program.
        try {
            proxy.destroy();
        } catch (...) {
        }
    }
    CallGuard(const CallGuard&) = delete;
    CallGuard& operator=(const CallGuard&) = delete;

private:
    ServiceSoapProxy& proxy;
};

void Check(int status)
{
    if (status != SOAP_OK)
        throw Client::ExceptionRequestFailed(status);
}

// Absent optional strings and nil entries arrive as null pointers.
std::string CopyString(const char* text) { return text ? std::string(text) : std::string(); }

// A missing result element leaves nothing to copy: the answer is treated as a failed call.
template <class T>
T& Require(T* result)
{
    if (!result)
        throw Client::ExceptionRequestFailed(SOAP_NO_TAG);
    return *result;
}

// A nil identifier leaves the request element out.
char* UuidToRequestString(struct soap* soap, const Uuid& id)
{
    if (id.IsNull())
        return nullptr;
    // soap_strdup puts the copy in the runtime's memory, so the request keeps a valid pointer
    // until destroy frees it with the call's other data.
    return soap_strdup(soap, Base::Misc::UnicodeToUtf8String(id.ToString()).c_str());
}

Uuid ResponseStringToUuid(const char* text)
{
    // A missing identifier in the answer becomes a default-constructed Uuid.
    if (!text)
        return Uuid();
    return Uuid(Base::Misc::Utf8StringToUnicode(text));
}

ModelMinimum CopyModel(const ns1__ORV_USCOREModelMinimum* entry)
{
    ModelMinimum model;
    // A nil entry yields a default model with empty strings and zero numbers, so the list keeps
    // one element per entry of the answer.
    if (!entry)
        return model;
    model.MUID = CopyString(entry->MUID);
    model.BotanicName = CopyString(entry->BotanicName);
    model.CommonName = CopyString(entry->CommonName);
    model.ModelVersion = entry->ModelFileVersion;
    model.ImageVersion = entry->ModelImgVersion;
    model.FileName = CopyString(entry->ModelFileName);
    model.Width = entry->Width;
    model.Height = entry->Height;
    model.Depth = entry->Depth;
    return model;
}

} // namespace

Client::ExceptionRequestFailed::ExceptionRequestFailed(int code)
    : message("ExceptionRequestFailed: " + std::to_string(code)), code(code)
{
}

Client::Client(const icu::UnicodeString& url) : endpoint(Base::Misc::UnicodeToString(url)), proxy(new ServiceSoapProxy())
{
    struct soap* soap = proxy->soap;
    soap_set_mode(soap, SOAP_C_UTFSTRING);
    // A peer that closes early must give a failed call, not a SIGPIPE that ends the host program.
    soap->socket_flags = MSG_NOSIGNAL;
    // HTTPS: the peer must present a certificate that the system's store trusts and that names the host.
    soap_ssl_init();
    // A failed certificate setup throws from the constructor with the runtime's error code.
    if (soap_ssl_client_context(soap, SOAP_SSL_DEFAULT, nullptr, nullptr, nullptr, nullptr, nullptr) != SOAP_OK)
        throw ExceptionRequestFailed(soap->error);
    // soap_endpoint points into endpoint's own buffer, so endpoint must not change unless the
    // pointer is set again, as SetServiceURL does.
    if (!endpoint.empty())
        proxy->soap_endpoint = endpoint.c_str();
}

Client::~Client() = default;

void Client::SetServiceURL(const icu::UnicodeString& url)
{
    endpoint = Base::Misc::UnicodeToString(url);
    // The pointer is reset after every assignment because the assignment may have freed endpoint's
    // old buffer.
    proxy->soap_endpoint = endpoint.c_str();
}

bool Client::HelloServer()
{
    CallGuard guard(*proxy);
    _ns1__HelloServer request;
    _ns1__HelloServerResponse response;
    Check(proxy->HelloServer(&request, response));
    return response.HelloServerResult;
}

bool Client::GetServerVersion()
{
    CallGuard guard(*proxy);
    _ns1__GetServerVersion request;
    _ns1__GetServerVersionResponse response;
    // A transport failure and a missing version element both answer false instead of throwing.
    if (proxy->GetServerVersion(&request, response) != SOAP_OK || !response.GetServerVersionResult)
        return false;
    const ns1__VersionNumber& version = *response.GetServerVersionResult;
    // For example, 1.2 and 1.9 are accepted, while 1.1 and 2.0 are not.
    return version.majorVersion == 1 && version.minorVersion >= 2;
}

int Client::UpdateAviable(bool& isHighPriority, bool& isFullUpdate, Uuid ruzaroID, double lastUpdateVersion,
                          Uuid& updateID, float& updateVersion, std::string& updateInfo, std::string& errorMessage)
{
    CallGuard guard(*proxy);
    _ns1__UpdateAviable request;
    request.ruzaroID = UuidToRequestString(proxy->soap, ruzaroID);
    request.lastUpdateVersion = lastUpdateVersion;
    _ns1__UpdateAviableResponse response;
    Check(proxy->UpdateAviable(&request, response));
    const ns1__UpdateAnswere& answer = Require(response.UpdateAviableResult);
    // The out parameters are set only when the call succeeded, since Check and Require throw
    // before any of them is touched. The service's code is returned as it came.
    isHighPriority = answer.isHighPriority;
    isFullUpdate = answer.isFullUpdate;
    updateID = ResponseStringToUuid(answer.updateID);
    updateVersion = static_cast<float>(answer.updateVersion);
    updateInfo = CopyString(answer.updateInfo);
    errorMessage = CopyString(answer.errorMessage);
    return answer.errorCode;
}

void Client::GetMinimumMasterFile(double& version, std::vector<ModelMinimum>& models)
{
    CallGuard guard(*proxy);
    _ns1__GetMinimumMasterFile request;
    request.currentVersion = version;
    _ns1__GetMinimumMasterFileResponse response;
    Check(proxy->GetMinimumMasterFile(&request, response));
    const ns1__ORV_USCOREModelMaster& master = Require(response.GetMinimumMasterFileResult);
    // The caller's list is cleared only after the call and its result are confirmed, so a failed
    // call leaves models and version as they were.
    models.clear();
    if (master.Models) {
        models.reserve(master.Models->ORV_USCOREModelMinimum.size());
        for (const ns1__ORV_USCOREModelMinimum* entry : master.Models->ORV_USCOREModelMinimum)
            models.push_back(CopyModel(entry));
    }
    version = master.Version;
}

void Client::ORV_WS_GetImages(std::string modelID, std::vector<std::vector<unsigned char>>& images, double imgVersion)
{
    // The identifier text is parsed before the call, and a nil result leaves modelID out of the
    // request.
    const Uuid model(Base::Misc::Utf8StringToUnicode(modelID));
    CallGuard guard(*proxy);
    _ns1__ORV_USCOREWS_USCOREGetImages request;
    request.modelID = UuidToRequestString(proxy->soap, model);
    request.imgVersion = imgVersion;
    _ns1__ORV_USCOREWS_USCOREGetImagesResponse response;
    Check(proxy->ORV_USCOREWS_USCOREGetImages(&request, response));
    const ns1__ArrayOfAnyType& result = Require(response.ORV_USCOREWS_USCOREGetImagesResult);
    images.clear();
    images.reserve(result.anyType.size());
    for (const xsd__any& item : result.anyType) {
        assert(item.__size >= 0);
        // Null or non-positive payloads become empty images, so images[i] still matches item i of
        // the answer. WritePreviewImages then writes an empty file for such an index.
        if (item.__ptr && item.__size > 0)
            images.emplace_back(item.__ptr, item.__ptr + item.__size);
        else
            images.emplace_back();
    }
}

}}} // namespace Orvelin::CatalogService::Client
