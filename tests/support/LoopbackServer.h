#pragma once
// A small TCP server on 127.0.0.1 for the tests of every area. It accepts connections one after
// another on its own thread and hands each to a handler, which reads and answers as it likes:
// the plain answering server below, the file server of the download tests (TestHttpServer.h),
// or a server scripted to misbehave (stall, trickle, cut a reply short, send garbage). A
// misbehaving server is a new ConnectionHandler; the server itself stays as it is.
//
// Requests read through the connection are recorded, so that tests can compare what left the
// program under test. Windows (Winsock, also under Wine) and POSIX. Times are plain
// milliseconds: <chrono> cannot be compiled with the GBK execution character set of MinGW.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shared/Socket.h"

namespace pellmar::testing {

struct ReceivedRequest {
    std::string bytes;      // the whole request as read
    std::string firstRead;  // what the first receive call delivered
};

class LoopbackServer;

// One accepted connection, lent to the handler on the server's thread. It closes when the
// handler returns.
class LoopbackConnection {
  public:
    LoopbackConnection(LoopbackServer& server, Socket socket) : server_(server), socket_(std::move(socket)) {}

    // Reads until the request holds its head and the body its Content-Length announces, or the
    // peer closes first; records and returns what was read.
    ReceivedRequest ReadRequest();
    // True when `request` holds its whole head and the body its Content-Length announces.
    static bool RequestComplete(std::string_view request);

    // Sends every byte; false when the connection failed first.
    bool Send(std::string_view bytes);
    // Sends `bytes` in pieces of `piece` bytes with a pause between them, stopping early when
    // the server stops or the connection fails; false on a failure.
    bool SendSlowly(std::string_view bytes, std::size_t piece, unsigned pauseMilliseconds);
    // Ends the sending direction and reads (and drops) whatever the peer still sends until it
    // closes or the limit passes: an orderly close, after which the peer holds exactly the bytes
    // sent, also when the answer was cut short.
    void CloseOrderly(unsigned limitMilliseconds = 2000);
    // Keeps the connection open without sending, reading (and dropping) whatever the peer sends,
    // until the peer closes it or the server stops: a server that accepted and went silent.
    void HoldOpen();

    // True once the server is being destroyed: long-running handlers return early.
    bool Stopping() const;
    const Socket& Raw() const { return socket_; }

  private:
    LoopbackServer& server_;
    Socket socket_;
};

using ConnectionHandler = std::function<void(LoopbackConnection& connection)>;
// Gives the bytes to send for a request (called on the server thread).
using AnswerFunction = std::function<std::string(const std::string& request)>;

class LoopbackServer {
  public:
    // Reads each whole request, sends `answer`'s bytes for it and closes.
    explicit LoopbackServer(AnswerFunction answer);
    // Hands each connection to `handler`.
    explicit LoopbackServer(ConnectionHandler handler);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t Port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string Url(const std::string& path = "/") const;
    std::vector<ReceivedRequest> Requests() const;
    bool Stopping() const;

    // A server that answers every request with the same bytes.
    static AnswerFunction Fixed(std::string bytes);

  private:
    friend class LoopbackConnection;
    void Serve();
    void Record(const ReceivedRequest& request);

    ConnectionHandler handler_;
    Socket listener_;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::vector<ReceivedRequest> requests_;
    bool stopping_ = false;
    std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens (bound once, then released).
std::uint16_t UnusedPort();

}  // namespace pellmar::testing
