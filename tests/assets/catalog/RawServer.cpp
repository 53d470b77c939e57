/*
 * Serves canned HTTP answers on a loopback port the kernel picks. The constructor binds and
 * listens, then starts Serve, which handles one connection per canned body in order. For each
 * connection it reads the whole request, appends it to requests under the mutex, then writes the
 * answer and closes. Stop sets the atomic flag that the 50 ms accept poll checks, joins the thread
 * and only then closes the listener, which the thread was still polling.
 */
#include "RawServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace CatalogTest {

namespace {

// The longest wait for request bytes before ReadRequest gives up and returns what it has.
const int waitMilliseconds = 5000;

int ListenOnLoopback(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    // On any failure the socket is closed before throwing, so no descriptor is leaked; getsockname
    // reads back the kernel-chosen port.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return fd;
}

bool WaitReadable(int fd)
{
    pollfd entry{ fd, POLLIN, 0 };
    // False on timeout or on a poll error.
    return ::poll(&entry, 1, waitMilliseconds) == 1;
}

// Reads one HTTP request: the header, then a Content-Length body or a chunked body to its end.
std::string ReadRequest(int fd)
{
    std::string data;
    char buffer[4096];
    for (;;) {
        const size_t headerEnd = data.find("\r\n\r\n");
        if (headerEnd != std::string::npos) {
            const std::string header = data.substr(0, headerEnd);
            const size_t lengthAt = header.find("Content-Length:");
            if (lengthAt != std::string::npos) {
                // 15 is the length of "Content-Length:", and strtoul skips the spaces after it.
                // With the header ending at offset 100 and a length of 20, the request is complete
                // at 124 bytes. The name is matched case-sensitively.
                const size_t bodyLength = std::strtoul(header.c_str() + lengthAt + 15, nullptr, 10);
                if (data.size() >= headerEnd + 4 + bodyLength)
                    return data;
            } else if (data.find("\r\n0\r\n\r\n", headerEnd) != std::string::npos) {
                return data;
            }
        }
        // A 1 MiB cap, a silent peer or a closed connection ends the read with whatever has
        // arrived, so a test still sees a partial request.
        if (data.size() > (1 << 20) || !WaitReadable(fd))
            return data;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return data;
        data.append(buffer, static_cast<size_t>(n));
    }
}

} // namespace

RawServer::RawServer(std::vector<std::string> answers) : bodies(std::move(answers))
{
    listener = ListenOnLoopback(port);
    thread = std::thread([this] { Serve(); });
}

RawServer::~RawServer() { Stop(); }

std::string RawServer::Url() const { return "http://127.0.0.1:" + std::to_string(port) + "/Service.asmx"; }

void RawServer::Stop()
{
    stopping = true;
    if (thread.joinable())
        thread.join();
    // Resetting to -1 keeps the destructor's Stop from closing the descriptor again after an
    // explicit Stop.
    if (listener >= 0)
        ::close(listener);
    listener = -1;
}

std::vector<std::string> RawServer::Requests() const
{
    // Returns a copy under the lock, so the caller can inspect it while the server thread may
    // still append.
    std::lock_guard<std::mutex> lock(mutex);
    return requests;
}

std::string RawServer::Envelope(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<soap12:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
           " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
           " xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\">"
           "<soap12:Body>" + body + "</soap12:Body></soap12:Envelope>";
}

void RawServer::Serve()
{
    for (const std::string& body : bodies) {
        int connection = -1;
        // The short poll lets Stop end the wait within about 50 ms. If stopped before a client
        // arrives, the remaining bodies are never served.
        while (!stopping && connection < 0) {
            pollfd entry{ listener, POLLIN, 0 };
            if (::poll(&entry, 1, 50) == 1)
                connection = ::accept(listener, nullptr, nullptr);
        }
        if (connection < 0)
            return;
        const std::string request = ReadRequest(connection);
        {
            std::lock_guard<std::mutex> lock(mutex);
            requests.push_back(request);
        }
        // A body containing a SOAP Fault element gets status 500, any other body gets 200.
        const bool fault = body.find(":Fault>") != std::string::npos;
        const std::string answer = std::string(fault ? "HTTP/1.1 500 Internal Server Error\r\n" : "HTTP/1.1 200 OK\r\n")
            + "Content-Type: application/soap+xml; charset=utf-8\r\nContent-Length: " + std::to_string(body.size())
            + "\r\nConnection: close\r\n\r\n" + body;
        size_t sent = 0;
        while (sent < answer.size()) {
            // Loops on partial sends; MSG_NOSIGNAL turns a client that hung up into an error
            // return instead of SIGPIPE.
            const ssize_t n = ::send(connection, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }
        ::shutdown(connection, SHUT_WR);
        ::close(connection);
    }
}

int ClosedPort()
{
    int port = 0;
    // The port is read while bound and then released, so connecting to it right after normally
    // finds no listener.
    const int fd = ListenOnLoopback(port);
    ::close(fd);
    return port;
}

} // namespace CatalogTest
