#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace CatalogTest {

// A loopback HTTP peer on 127.0.0.1 that answers each connection with the next canned SOAP body
// and records the requests it received. Bounded: it serves at most the canned answers, every
// socket wait has a timeout, and Stop (or the destructor) ends it.
class RawServer
{
public:
    explicit RawServer(std::vector<std::string> bodies);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    std::string Url() const;
    void Stop();
    std::vector<std::string> Requests() const;

    // A SOAP 1.2 envelope around the given body content.
    static std::string Envelope(const std::string& body);

private:
    void Serve();

    int listener = -1;
    int port = 0;
    std::vector<std::string> bodies;
    std::atomic<bool> stopping{ false };
    mutable std::mutex mutex;
    std::vector<std::string> requests;
    std::thread thread;
};

// A port on 127.0.0.1 that was free a moment ago and now has no listener.
int ClosedPort();

} // namespace CatalogTest
