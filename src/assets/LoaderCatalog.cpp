// The Loader's operations on the catalogue web service.
#include "assets/CatalogService/CatalogFiles.h"
#include "assets/LoaderImpl.h"
#include "assets/TextConversion.h"

namespace Orvelin { namespace API { namespace Assets {

using Base::Misc::Uuid;
using CatalogService::Client::ModelMinimum;

// A second server of the service. Hosts set the real address with SetServiceURL; HTTPS, so that
// the player's identifier and the catalogue never travel unauthenticated or in the clear.
const char* const LoaderImpl::defaultServiceUrl = "https://catalog-mirror.example.invalid/Service.asmx";

// The UTF-8 text is converted to Unicode and handed to the client, so every later catalogue call
// goes to this address.
void LoaderImpl::SetServiceURL(const std::string& url) { client.SetServiceURL(Base::Misc::StringToUnicode(url)); }

bool LoaderImpl::IsOnlineService()
{
    try {
        // Any exception from the hello call, whether a network failure or a fault, reads as an
        // offline service, so callers only ever get a plain false.
        return client.HelloServer();
    } catch (...) {
        return false;
    }
}

int LoaderImpl::GetUpdateAvailable(const wchar_t* ruzaroID, float lastUpdateVersion, bool& isHighPriority,
                                   bool& isFullUpdate, std::wstring& updateID, float& updateVersion,
                                   std::string& updateInfo, std::string& errorMessage)
{
    // -1 tells the caller that no answer came. It stays when the identifier conversion, the
    // service call or the conversion of the update's identifier throws, because every exception is
    // swallowed below.
    int result = -1;
    Uuid update;
    try {
        // A null identifier reads as empty text, which is malformed: the service is not asked.
        const Uuid player(Base::Misc::WCharToUnicode(ruzaroID));
        result = client.UpdateAviable(isHighPriority, isFullUpdate, player, lastUpdateVersion, update, updateVersion,
                                      updateInfo, errorMessage);
        // updateID is written only after the service call has returned.
        updateID = Base::Misc::UnicodeToWString(update.ToString());
    } catch (...) {
    }
    return result;
}

void LoaderImpl::GetAllMetaData(double& version, const std::string& path)
{
    std::vector<ModelMinimum> models;
    // Unlike the two calls above, failures here propagate. The service fills version, which is
    // then written into the master file together with the models.
    client.GetMinimumMasterFile(version, models);
    CatalogService::WriteMasterFile(path, version, models);
}

void LoaderImpl::GetPreviewImages(double imgVersion, const std::string& modelID, const std::string& prefix)
{
    std::vector<std::vector<unsigned char>> images;
    // The preview images of modelID at imgVersion are fetched whole, then written to files under
    // prefix.
    client.ORV_WS_GetImages(modelID, images, imgVersion);
    CatalogService::WritePreviewImages(prefix, images);
}

// A null url becomes empty text, because building a std::string from a null pointer is undefined.
void Loader::SetServiceURL(const char* url) { impl->SetServiceURL(url ? url : ""); }
bool Loader::IsOnlineService() const { return impl->IsOnlineService(); }
int Loader::GetUpdateAvailable(const wchar_t* ruzaroID, float lastUpdateVersion, bool& isHighPriority,
                               bool& isFullUpdate, std::wstring& updateID, float& updateVersion,
                               std::string& updateInfo, std::string& errorMessage)
{
    return impl->GetUpdateAvailable(ruzaroID, lastUpdateVersion, isHighPriority, isFullUpdate, updateID,
                                    updateVersion, updateInfo, errorMessage);
}
// The Loader's non-const references are passed on as const references.
void Loader::GetAllMetaData(double& version, std::string& path) { impl->GetAllMetaData(version, path); }
void Loader::GetPreviewImages(double imgVersion, std::string& modelID, std::string& prefix)
{
    impl->GetPreviewImages(imgVersion, modelID, prefix);
}

}}} // namespace Orvelin::API::Assets
