#pragma once
// A TCP socket that closes itself, and the few blocking operations the client and the
// updater need (the server's listener has its own event back-ends). Winsock on Windows,
// BSD sockets elsewhere.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pellmar {

// Starts Winsock once per process (no-op elsewhere); true when sockets can be used.
bool InitializeSockets();

class Socket {
public:
    using Native = std::intptr_t;
    static constexpr Native kInvalid = -1;

    Socket() = default;
    explicit Socket(Native native) : native_(native) {}
    ~Socket() { Close(); }
    Socket(Socket&& other) noexcept : native_(other.Release()) {}
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool IsValid() const { return native_ != kInvalid; }
    Native Get() const { return native_; }
    Native Release();
    void Close();

private:
    Native native_ = kInvalid;
};

// Connects to host:port (a name or an address, IPv4 or IPv6); an invalid socket on failure.
Socket ConnectTcp(const std::string& host, std::uint16_t port);

// Sends every byte; false when the connection failed first.
bool SendAll(const Socket& socket, std::string_view bytes);

// Receives at most `size` bytes: the count (> 0), 0 when the peer closed, -1 on error.
long long ReceiveSome(const Socket& socket, char* buffer, std::size_t size);

// Closes the sending direction, so the peer sees the end of the request.
void ShutdownSend(const Socket& socket);

}  // namespace pellmar
