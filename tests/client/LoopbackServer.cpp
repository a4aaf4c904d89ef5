/*
 * A test server that listens on a loopback port chosen by the system. The constructor opens the
 * listener and starts Serve on its own thread, which accepts one connection at a time. For each
 * connection it reads until RequestComplete or until the peer stops sending, asks answer_ for the
 * reply, records the request under mutex_, and sends the reply. The destructor sets stopping_,
 * then wakes the blocked accept with a connection of its own before joining the thread.
 */
#include "tests/client/LoopbackServer.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using NativeSocket = SOCKET;
static void CloseNative(NativeSocket s) {
    closesocket(s);
}
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
using NativeSocket = int;
static void CloseNative(NativeSocket s) {
    ::close(s);
}
#endif

#include <cstdlib>

#include "shared/Socket.h"

namespace pellmar::test {
namespace {

// Port 0 lets the system pick a free port, which getsockname then reports. The function aborts on
// failure because no test can run without a listener.
NativeSocket Listen(std::uint16_t& port) {
    InitializeSockets();
    NativeSocket listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 8) != 0) {
        std::abort();
    }
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return listener;
}

// True when `request` holds its whole head and the body its Content-Length announces.
bool RequestComplete(const std::string& request) {
    std::size_t end = request.find("\r\n\r\n");
    if (end == std::string::npos) {
        return false;
    }
    std::size_t length = 0;
    for (const char* name : {"\r\nContent-Length:", "\r\ncontent-length:"}) {
        std::size_t at = request.find(name);
        if (at != std::string::npos && at < end) {
            // 17 is the length of "\r\nContent-Length:", and strtoul skips the spaces after it.
            // Checking at < end keeps matches inside the body from counting. For example, a head
            // ending at 100 with a length of 5 is complete at 109 bytes.
            length = std::strtoul(request.c_str() + at + 17, nullptr, 10);
        }
    }
    return request.size() >= end + 4 + length;
}

}  // namespace

LoopbackServer::LoopbackServer(std::function<std::string(const std::string&)> answer)
    : answer_(std::move(answer)) {
    listener_ = static_cast<std::intptr_t>(Listen(port_));
    thread_ = std::thread([this] { Serve(); });
}

LoopbackServer::~LoopbackServer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The flag must be set before the wake connection arrives; otherwise Serve would treat
        // that connection as a request and block in accept again.
        stopping_ = true;
    }
    // A connection of our own wakes the accept call.
    Socket wake = ConnectTcp("127.0.0.1", port_);
    wake.Close();
    thread_.join();
    CloseNative(static_cast<NativeSocket>(listener_));
}

std::vector<ReceivedRequest> LoopbackServer::Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::function<std::string(const std::string&)> LoopbackServer::Fixed(std::string bytes) {
    return [bytes](const std::string&) { return bytes; };
}

void LoopbackServer::Serve() {
    while (true) {
        NativeSocket accepted = ::accept(static_cast<NativeSocket>(listener_), nullptr, nullptr);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) {
                CloseNative(accepted);
                return;
            }
        }
        Socket connection(static_cast<Socket::Native>(accepted));
        ReceivedRequest request;
        char buffer[4096];
        while (!RequestComplete(request.bytes)) {
            long long received = ReceiveSome(connection, buffer, sizeof buffer);
            if (received <= 0) {
                break;
            }
            // Only the first chunk is kept here, so tests can see how much of the request the
            // first send delivered.
            if (request.bytes.empty()) {
                request.firstRead.assign(buffer, static_cast<std::size_t>(received));
            }
            request.bytes.append(buffer, static_cast<std::size_t>(received));
        }
        // The answer is built outside the lock, so a slow callback never holds up Requests().
        std::string answer = answer_(request.bytes);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The request is recorded before the reply is sent, so once the client has its reply,
            // Requests() already includes it.
            requests_.push_back(request);
        }
        SendAll(connection, answer);
    }
}

std::uint16_t UnusedPort() {
    std::uint16_t port = 0;
    NativeSocket listener = Listen(port);
    CloseNative(listener);
    return port;
}

}  // namespace pellmar::test
