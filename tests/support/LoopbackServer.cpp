#include "tests/support/LoopbackServer.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using NativeSocket = SOCKET;
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
using NativeSocket = int;
#endif

#include <algorithm>
// <thread> brings the durations (<chrono> itself cannot be compiled to GBK).
#include <cstdlib>

namespace pellmar::testing {
namespace {

Socket Listen(std::uint16_t& port) {
    InitializeSockets();
    NativeSocket native = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    Socket listener(static_cast<Socket::Native>(native));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, and getsockname then reads the chosen one back
    // into `port`. Any failure aborts the run.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (!listener.IsValid() || ::bind(native, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(native, 16) != 0 ||
        ::getsockname(native, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::abort();
    }
    port = ntohs(address.sin_port);
    return listener;
}

// True when the socket has something to read (or was closed) within the limit.
bool WaitReadable(const Socket& socket, unsigned limitMilliseconds) {
    const NativeSocket native = static_cast<NativeSocket>(socket.Get());
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(native, &readable);
    timeval timeout{};
    // Example: 2500 ms becomes 2 s and 500000 µs.
    timeout.tv_sec = static_cast<long>(limitMilliseconds / 1000);
    timeout.tv_usec = static_cast<long>(limitMilliseconds % 1000 * 1000);
    return ::select(static_cast<int>(native) + 1, &readable, nullptr, nullptr, &timeout) > 0;
}

std::size_t ContentLength(std::string_view head) {
    for (std::string_view name : {"\r\nContent-Length:", "\r\ncontent-length:"}) {
        const std::size_t at = head.find(name);
        if (at != std::string_view::npos) {
            // Reads up to 20 characters after the name; strtoul skips the space and stops at the
            // CR. Only these two spellings are found, and a head without either counts as having
            // no body (0).
            return std::strtoul(std::string(head.substr(at + name.size(), 20)).c_str(), nullptr, 10);
        }
    }
    return 0;
}

}  // namespace

// LoopbackConnection

bool LoopbackConnection::RequestComplete(std::string_view request) {
    const std::size_t end = request.find("\r\n\r\n");
    if (end == std::string_view::npos) {
        return false;
    }
    // Example: a head ending at offset 100 with Content-Length 5 needs at least 109 bytes: 4 for
    // the blank line and 5 for the body.
    return request.size() >= end + 4 + ContentLength(request.substr(0, end));
}

ReceivedRequest LoopbackConnection::ReadRequest() {
    ReceivedRequest request;
    char buffer[4096];
    while (!RequestComplete(request.bytes)) {
        const long long received = ReceiveSome(socket_, buffer, sizeof buffer);
        // Zero or a failure means the peer closed or the connection broke. The partial request is
        // still recorded and returned.
        if (received <= 0) {
            break;
        }
        if (request.bytes.empty()) {
            request.firstRead.assign(buffer, static_cast<std::size_t>(received));
        }
        request.bytes.append(buffer, static_cast<std::size_t>(received));
    }
    server_.Record(request);
    return request;
}

bool LoopbackConnection::Send(std::string_view bytes) {
    return SendAll(socket_, bytes);
}

bool LoopbackConnection::SendSlowly(std::string_view bytes, std::size_t piece, unsigned pauseMilliseconds) {
    // A piece size of 0 is raised to 1, so the loop always advances.
    piece = std::max<std::size_t>(1, piece);
    for (std::size_t pos = 0; pos < bytes.size(); pos += piece) {
        if (Stopping() || !Send(bytes.substr(pos, piece))) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMilliseconds));
    }
    return true;
}

void LoopbackConnection::CloseOrderly(unsigned limitMilliseconds) {
    ShutdownSend(socket_);
    char buffer[4096];
    // Draining until the peer closes keeps unread data from turning the close into a reset, which
    // could discard bytes the peer has not read yet. Each wait is bounded by limitMilliseconds.
    while (WaitReadable(socket_, limitMilliseconds) && ReceiveSome(socket_, buffer, sizeof buffer) > 0) {
    }
    socket_.Close();
}

void LoopbackConnection::HoldOpen() {
    char buffer[4096];
    while (!Stopping()) {
        // Short waits, so that the server's end is noticed soon.
        const long long received = ReceiveSome(socket_, buffer, sizeof buffer, 50);
        // Zero means the peer closed, and kReceiveFailed means the connection broke. Any other
        // result keeps it waiting.
        if (received == 0 || received == kReceiveFailed) {
            return;
        }
    }
}

bool LoopbackConnection::Stopping() const {
    return server_.Stopping();
}

// LoopbackServer

LoopbackServer::LoopbackServer(AnswerFunction answer)
    : LoopbackServer(ConnectionHandler([answer = std::move(answer)](LoopbackConnection& connection) {
          const ReceivedRequest request = connection.ReadRequest();
          connection.Send(answer(request.bytes));
      })) {}

LoopbackServer::LoopbackServer(ConnectionHandler handler) : handler_(std::move(handler)) {
    // listener_ and port_ are set before the thread starts, so Serve never sees them unset.
    listener_ = Listen(port_);
    thread_ = std::thread([this] { Serve(); });
}

LoopbackServer::~LoopbackServer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The flag is set before the wake connection is made, so Serve sees it once that accept
        // returns and exits instead of handing the wake connection to the handler.
        stopping_ = true;
    }
    // A connection of our own wakes the accept call (closing the listener does not, everywhere).
    Socket wake = ConnectTcp("127.0.0.1", port_);
    wake.Close();
    thread_.join();
}

std::string LoopbackServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<ReceivedRequest> LoopbackServer::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

bool LoopbackServer::Stopping() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
}

AnswerFunction LoopbackServer::Fixed(std::string bytes) {
    return [bytes](const std::string&) { return bytes; };
}

void LoopbackServer::Record(const ReceivedRequest& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
}

void LoopbackServer::Serve() {
    while (true) {
        const NativeSocket accepted = ::accept(static_cast<NativeSocket>(listener_.Get()), nullptr, nullptr);
        Socket connection(static_cast<Socket::Native>(accepted));
        // Checked after accept returns, so the destructor's wake connection ends the loop. A
        // connection still being handled delays this check until its handler returns.
        if (Stopping()) {
            return;
        }
        if (!connection.IsValid()) {
            continue;
        }
        LoopbackConnection lent(*this, std::move(connection));
        handler_(lent);
    }
}

std::uint16_t UnusedPort() {
    std::uint16_t port = 0;
    Listen(port);  // closed again at once: the port is free and nothing listens on it
    return port;
}

}  // namespace pellmar::testing
