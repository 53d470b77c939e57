#include "LoopbackService.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <csignal>
#include <stdexcept>

namespace CatalogTest {

LoopbackService::LoopbackService(Catalogue answers, const std::string& tlsKeyFile) : catalogue(std::move(answers))
{
    // In this mode char* strings carry UTF-8 text, so the catalogue's std::string values pass
    // through unchanged.
    soap_set_mode(soap, SOAP_C_UTFSTRING);
    soap->accept_timeout = -50000;  // 50 ms, so that Stop is noticed promptly
    // Positive gSOAP timeouts are seconds, so a stalled client can hold the only serving thread
    // for about 5 s per read or write.
    soap->recv_timeout = 5;
    soap->send_timeout = 5;
    soap->bind_flags = SO_REUSEADDR;
    // A plain-HTTP client that hangs up makes send report an error instead of raising SIGPIPE; the
    // TLS path below needs the signal ignored as well.
    soap->socket_flags = MSG_NOSIGNAL;
    if (!tlsKeyFile.empty()) {
        // TLS writes go through OpenSSL's socket layer: a client that hangs up must not end the tests.
        std::signal(SIGPIPE, SIG_IGN);
        soap_ssl_init();
        // No client certificate is asked for. The one file supplies both the key and the
        // certificate, and the null arguments leave password, CA, DH parameters and session id
        // unset.
        if (soap_ssl_server_context(soap, SOAP_SSL_NO_AUTHENTICATION, tlsKeyFile.c_str(), nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr) != SOAP_OK)
            throw std::runtime_error("cannot set up the TLS server context");
        // Set only once the context exists; Url and Serve both choose their path from it.
        tls = true;
    }
    // Port 0 lets the kernel pick a free port; 4 is the listen backlog.
    if (!soap_valid_socket(bind("127.0.0.1", 0, 4)))
        throw std::runtime_error("cannot bind the loopback service");
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(soap->master, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    // The thread starts last, so Serve only runs once the bound master socket and the tls flag are
    // fully set.
    thread = std::thread([this] { Serve(); });
}

// Joining here matters because destroying a still-joinable std::thread calls std::terminate.
LoopbackService::~LoopbackService() { Stop(); }

std::string LoopbackService::Url() const
{
    return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port) + "/Service.asmx";
}

void LoopbackService::Stop()
{
    // Calling Stop twice is harmless: after the first join the thread is no longer joinable. Stop
    // can wait up to one accept timeout plus any request in progress.
    stopping = true;
    if (thread.joinable())
        thread.join();
}

void LoopbackService::Serve()
{
    while (!stopping) {
        if (!soap_valid_socket(accept()))
            continue;  // the accept timeout, or a failed accept
        // A failed TLS handshake skips the request, but destroy still runs so the connection's
        // data is released before the next accept.
        if (!tls || ssl_accept() == SOAP_OK)
            serve();
        destroy();
    }
}

char* LoopbackService::Text(const std::optional<std::string>& text)
{
    // The copy lives in the soap context and is freed by destroy after the response is sent; an
    // empty optional gives a null pointer, not an empty string.
    return text ? soap_strdup(soap, text->c_str()) : nullptr;
}

int LoopbackService::HelloServer(_ns1__HelloServer*, _ns1__HelloServerResponse& response)
{
    response.HelloServerResult = catalogue.hello;
    return SOAP_OK;
}

int LoopbackService::GetServerVersion(_ns1__GetServerVersion*, _ns1__GetServerVersionResponse& response)
{
    response.GetServerVersionResult = soap_new_ns1__VersionNumber(soap);
    response.GetServerVersionResult->majorVersion = catalogue.majorVersion;
    response.GetServerVersionResult->minorVersion = catalogue.minorVersion;
    // Example: major 1 and minor 2 give 1.2.
    response.GetServerVersionResult->versionNumber = catalogue.majorVersion + catalogue.minorVersion / 10.0;
    return SOAP_OK;
}

int LoopbackService::UpdateAviable(_ns1__UpdateAviable* request, _ns1__UpdateAviableResponse& response)
{
    // A missing id from the client becomes nullopt, so a test can tell an absent id from an empty
    // one.
    received.ruzaroID = request->ruzaroID ? std::optional<std::string>(request->ruzaroID) : std::nullopt;
    received.lastUpdateVersion = request->lastUpdateVersion;
    ns1__UpdateAnswere* answer = soap_new_ns1__UpdateAnswere(soap);
    answer->isHighPriority = catalogue.isHighPriority;
    answer->isFullUpdate = catalogue.isFullUpdate;
    answer->updateID = Text(catalogue.updateID);
    answer->updateVersion = catalogue.updateVersion;
    answer->updateInfo = Text(catalogue.updateInfo);
    answer->errorMessage = Text(catalogue.errorMessage);
    answer->errorCode = catalogue.errorCode;
    response.UpdateAviableResult = answer;
    return SOAP_OK;
}

int LoopbackService::GetMinimumMasterFile(_ns1__GetMinimumMasterFile* request,
                                          _ns1__GetMinimumMasterFileResponse& response)
{
    received.currentVersion = request->currentVersion;
    ns1__ORV_USCOREModelMaster* master = soap_new_ns1__ORV_USCOREModelMaster(soap);
    // The array is always created, so an empty catalogue sends an empty model list rather than no
    // list.
    master->Models = soap_new_ns1__ArrayOfORV_USCOREModelMinimum(soap);
    for (const CatalogueModel& model : catalogue.models) {
        ns1__ORV_USCOREModelMinimum* entry = soap_new_ns1__ORV_USCOREModelMinimum(soap);
        entry->MUID = Text(model.muid);
        entry->BotanicName = Text(model.botanicName);
        entry->CommonName = Text(model.commonName);
        entry->ModelFileVersion = model.modelVersion;
        entry->ModelImgVersion = model.imageVersion;
        entry->ModelFileName = Text(model.fileName);
        entry->Width = model.width;
        entry->Height = model.height;
        entry->Depth = model.depth;
        master->Models->ORV_USCOREModelMinimum.push_back(entry);
    }
    master->Version = catalogue.catalogueVersion;
    response.GetMinimumMasterFileResult = master;
    return SOAP_OK;
}

int LoopbackService::ORV_USCOREWS_USCOREGetImages(_ns1__ORV_USCOREWS_USCOREGetImages* request,
                                                  _ns1__ORV_USCOREWS_USCOREGetImagesResponse& response)
{
    received.modelID = request->modelID ? std::optional<std::string>(request->modelID) : std::nullopt;
    received.imgVersion = request->imgVersion;
    ns1__ArrayOfAnyType* result = soap_new_ns1__ArrayOfAnyType(soap);
    for (const std::string& image : catalogue.images) {
        xsd__any item;
        item.__size = static_cast<int>(image.size());
        // Each image's raw bytes are copied into context memory, and __size holds the byte count
        // the serializer uses.
        item.__ptr = static_cast<unsigned char*>(soap_malloc(soap, image.size() + 1));
        std::copy(image.begin(), image.end(), item.__ptr);
        result->anyType.push_back(item);
    }
    response.ORV_USCOREWS_USCOREGetImagesResult = result;
    return SOAP_OK;
}

} // namespace CatalogTest
