#pragma once
// A small TCP server on 127.0.0.1 for the client's tests. It accepts connections one after
// another on its own thread; for each it reads the whole request (up to the end of its headers
// and the Content-Length body, or the client's close), records it, sends the prepared answer
// bytes and closes. Requests are recorded so tests can compare what left the client.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pellmar::test {

struct ReceivedRequest {
    std::string bytes;      // the whole request
    std::string firstRead;  // what the first receive call delivered
};

class LoopbackServer {
  public:
    // `answer` gives the bytes to send for a request (called on the server thread).
    explicit LoopbackServer(std::function<std::string(const std::string& request)> answer);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t Port() const { return port_; }
    std::vector<ReceivedRequest> Requests();

    // A server that answers every request with the same bytes.
    static std::function<std::string(const std::string&)> Fixed(std::string bytes);

  private:
    void Serve();

    std::function<std::string(const std::string&)> answer_;
    std::intptr_t listener_ = -1;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::vector<ReceivedRequest> requests_;
    bool stopping_ = false;
    std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens (bound once, then released).
std::uint16_t UnusedPort();

}  // namespace pellmar::test
