/*
 * Serves one fixed body through a LoopbackServer whose handler is Answer. Answer copies the
 * current ServerBehaviour, reads the request and builds the status, fields and body from the
 * behaviour and any open-ended range. It then sends the answer, possibly cut short or slowed, and
 * closes orderly. SetBehaviour and Answer share the behaviour under mutex_, so a change reaches
 * the next connection, not the one being answered.
 */
#include "tests/support/TestHttpServer.h"

#include <cstdlib>
#include <string_view>

#include "shared/Text.h"

namespace pellmar::testing {
namespace {

// The start of an open-ended range "Range:bytes=<n>-" (any spacing and letter case).
std::optional<std::uint64_t> RangeStart(const std::string& head) {
    const std::string lower = LowerAsciiText(head);
    std::size_t pos = lower.find("\r\nrange:");
    if (pos == std::string::npos) {
        return std::nullopt;
    }
    pos = lower.find("bytes=", pos);
    if (pos == std::string::npos) {
        return std::nullopt;
    }
    // Parses the digits after the first "bytes=" following the Range line. Text without digits
    // yields 0.
    return std::strtoull(lower.c_str() + pos + 6, nullptr, 10);
}

}  // namespace

TestHttpServer::TestHttpServer(std::string body)
    : body_(std::move(body)),
      server_(ConnectionHandler([this](LoopbackConnection& connection) { Answer(connection); })) {}

void TestHttpServer::SetBehaviour(const ServerBehaviour& behaviour) {
    std::lock_guard lock(mutex_);
    behaviour_ = behaviour;
}

std::vector<std::string> TestHttpServer::Requests() const {
    std::vector<std::string> heads;
    for (const ReceivedRequest& request : server_.Requests()) {
        heads.push_back(request.bytes);
    }
    return heads;
}

void TestHttpServer::Answer(LoopbackConnection& connection) {
    ServerBehaviour behaviour;
    {
        std::lock_guard lock(mutex_);
        behaviour = behaviour_;
    }
    const std::string head = connection.ReadRequest().bytes;
    if (head.find("\r\n\r\n") == std::string::npos) {
        return;  // the client went away before its request was whole
    }

    const std::uint64_t size = body_.size();
    std::string status = "200 OK";
    std::string fields;
    std::string_view body = body_;
    // A forced status ignores any range and sends a short error page as the body instead of the
    // file.
    if (behaviour.forcedStatus != 0) {
        status = std::to_string(behaviour.forcedStatus) + " Forced";
        body = "<html>error page</html>";
    } else if (const std::optional<std::uint64_t> start = RangeStart(head); start && behaviour.honourRanges) {
        // Example: a 10-byte body with "bytes=4-" gives "Content-Range: bytes 4-9/10" and a 6-byte
        // body; "bytes=10-" gives 416 with no body.
        if (*start >= size) {
            status = "416 Range Not Satisfiable";
            fields += "Content-Range: bytes */" + std::to_string(size) + "\r\n";
            body = {};
        } else {
            status = "206 Partial Content";
            fields += "Content-Range: bytes " + std::to_string(*start) + "-" + std::to_string(size - 1) +
                      "/" + std::to_string(size) + "\r\n";
            body = body.substr(*start);
        }
    }
    std::string answer = "HTTP/1.1 " + status + "\r\nServer: test\r\nConnection: close\r\n" + fields;
    if (behaviour.sendContentLength) {
        // Content-Length counts the whole chosen body even when dropAfter cuts it below, so the
        // client sees the body end early.
        answer += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    answer += "\r\n";
    bool sent = connection.Send(answer);
    std::string_view part = body;
    if (behaviour.dropAfter && *behaviour.dropAfter < part.size()) {
        part = part.substr(0, *behaviour.dropAfter);
    }
    if (behaviour.bytesPerSecond && *behaviour.bytesPerSecond > 0) {
        // Pieces of a tenth of the rate, ten times a second.
        sent = sent && connection.SendSlowly(part, *behaviour.bytesPerSecond / 10, 100);
    } else {
        sent = sent && connection.Send(part);
    }
    // An orderly close, also after a cut answer: the client then holds exactly the bytes sent
    // and sees the body end before its announced length.
    if (sent) {
        connection.CloseOrderly();
    }
}

std::string UnreachableUrl() {
    return "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/app.exe";
}

}  // namespace pellmar::testing
