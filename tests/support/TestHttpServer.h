#pragma once
// A small HTTP/1.1 file server on loopback for the download tests: serves one body, honours
// open-ended ranges, and can be told to misbehave the way real servers and networks do. A
// handler of the shared loopback server (LoopbackServer.h).

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/LoopbackServer.h"

namespace pellmar::testing {

struct ServerBehaviour {
    // Status of every answer; 0 serves the body normally (200, or 206 for a range).
    int forcedStatus = 0;
    // Answer ranges with 206 and Content-Range; false answers every request with the whole
    // body (200), as servers without range support do.
    bool honourRanges = true;
    // Send Content-Length; false ends the body by closing the connection.
    bool sendContentLength = true;
    // Close the connection after this many body bytes of an answer.
    std::optional<std::uint64_t> dropAfter;
    // Send the body at about this many bytes per second, so that a window can be watched
    // while it downloads.
    std::optional<std::uint64_t> bytesPerSecond;
};

class TestHttpServer {
  public:
    explicit TestHttpServer(std::string body);
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    void SetBehaviour(const ServerBehaviour& behaviour);
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string Url(const std::string& path = "/app.exe") const { return server_.Url(path); }
    std::uint16_t Port() const { return server_.Port(); }
    // The head of every request received so far, in order.
    std::vector<std::string> Requests() const;

  private:
    void Answer(LoopbackConnection& connection);

    const std::string body_;
    mutable std::mutex mutex_;
    ServerBehaviour behaviour_;
    // Last, so that it stops (and no longer calls Answer) before the members above go.
    LoopbackServer server_;
};

// An address on loopback where nothing listens.
std::string UnreachableUrl();

}  // namespace pellmar::testing
