/*
 * Runs a small HTTP/1.1 server on a loopback port that answers every request with one fixed body,
 * one connection at a time, on a background thread. Each request head is recorded. The current
 * ServerBehaviour is copied under the mutex for each request and can force an error status, honour
 * an open-ended Range, omit Content-Length, cut the body short or send it at a limited rate. The
 * destructor sets stopping_ and shuts the listener down, so the blocked accept returns and the
 * thread can be joined.
 */
#include "tests/updater/TestHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace pellmar::testing {
namespace {

// Binding port zero lets the system choose a free port, which getsockname then reports through
// port; any failure aborts the test process.
int ListenOnLoopback(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::abort();
    }
    port = ntohs(address.sin_port);
    return fd;
}

bool SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL makes a write to a client that has gone away fail with an error instead of
        // raising SIGPIPE; a partial send is resumed from where it stopped.
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// The start of an open-ended range "Range:bytes=<n>-" (any spacing and letter case).
std::optional<std::uint64_t> RangeStart(const std::string& head) {
    std::string lower = head;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // The leading CRLF requires the field to begin a line, so the request line cannot match;
    // "Range:bytes=123456-" yields 123456 because strtoull stops at the dash.
    std::size_t pos = lower.find("\r\nrange:");
    if (pos == std::string::npos) {
        return std::nullopt;
    }
    pos = lower.find("bytes=", pos);
    if (pos == std::string::npos) {
        return std::nullopt;
    }
    return std::strtoull(lower.c_str() + pos + 6, nullptr, 10);
}

}  // namespace

TestHttpServer::TestHttpServer(std::string body) : body_(std::move(body)) {
    listener_ = ListenOnLoopback(port_);
    // The listener and port_ are set before the thread starts, so Url works as soon as
    // construction ends.
    thread_ = std::thread([this] { Serve(); });
}

TestHttpServer::~TestHttpServer() {
    // stopping_ is set before the shutdown so that Serve takes the failing accept as the end. The
    // listener is closed only after the join, once the thread no longer uses it.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
}

void TestHttpServer::SetBehaviour(const ServerBehaviour& behaviour) {
    std::lock_guard lock(mutex_);
    behaviour_ = behaviour;
}

std::string TestHttpServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> TestHttpServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void TestHttpServer::Serve() {
    while (!stopping_) {
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (stopping_) {
                return;
            }
            continue;
        }
        Answer(connection);
    }
}

void TestHttpServer::Answer(int connection) {
    std::string head;
    char buffer[4096];
    // Only the head is read, up to the blank line, and a request body is never consumed; a client
    // that closes before the head ends gets no answer and is not recorded.
    while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
        if (count <= 0) {
            ::close(connection);
            return;
        }
        head.append(buffer, static_cast<std::size_t>(count));
    }
    ServerBehaviour behaviour;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(head);
        // The behaviour is copied so that a SetBehaviour call during this answer cannot change it
        // half-way.
        behaviour = behaviour_;
    }

    const std::uint64_t size = body_.size();
    std::uint64_t first = 0;
    std::string status = "200 OK";
    std::string fields;
    std::string_view body = body_;
    if (behaviour.forcedStatus != 0) {
        status = std::to_string(behaviour.forcedStatus) + " Forced";
        body = "<html>error page</html>";
    } else if (const std::optional<std::uint64_t> start = RangeStart(head); start && behaviour.honourRanges) {
        if (*start >= size) {
            status = "416 Range Not Satisfiable";
            fields += "Content-Range: bytes */" + std::to_string(size) + "\r\n";
            body = {};
        } else {
            first = *start;
            status = "206 Partial Content";
            fields += "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(size - 1) + "/" +
                      std::to_string(size) + "\r\n";
            body = body.substr(first);
        }
    }
    std::string answer = "HTTP/1.1 " + status + "\r\nServer: test\r\nConnection: close\r\n" + fields;
    // Content-Length is the size of the body chosen above, so a cut made below by dropAfter leaves
    // the announced length longer than what is sent.
    if (behaviour.sendContentLength) {
        answer += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    answer += "\r\n";
    bool sent = SendAll(connection, answer.data(), answer.size());
    std::string_view part = body;
    if (behaviour.dropAfter && *behaviour.dropAfter < part.size()) {
        part = part.substr(0, *behaviour.dropAfter);
    }
    if (behaviour.bytesPerSecond && *behaviour.bytesPerSecond > 0) {
        // Pieces of a tenth of the rate, ten times a second.
        const std::size_t piece = std::max<std::size_t>(1, *behaviour.bytesPerSecond / 10);
        for (std::size_t pos = 0; sent && pos < part.size() && !stopping_; pos += piece) {
            sent = SendAll(connection, part.data() + pos, std::min(piece, part.size() - pos));
            ::usleep(100000);
        }
    } else {
        sent = sent && SendAll(connection, part.data(), part.size());
    }
    // An orderly close, also after a cut answer: the client then holds exactly the bytes sent
    // and sees the body end before its announced length.
    ::shutdown(connection, SHUT_WR);
    pollfd wait{connection, POLLIN, 0};
    // After the write side is closed, the client's remaining data is read until the client closes
    // or two seconds pass without any, so the socket is not closed with unread input.
    while (sent && ::poll(&wait, 1, 2000) > 0 && ::recv(connection, buffer, sizeof buffer, 0) > 0) {
    }
    ::close(connection);
}

std::string UnreachableUrl() {
    std::uint16_t port = 0;
    const int fd = ListenOnLoopback(port);
    ::close(fd);  // the port is free now and nothing listens on it
    return "http://127.0.0.1:" + std::to_string(port) + "/app.exe";
}

}  // namespace pellmar::testing
