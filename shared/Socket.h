#pragma once
// A TCP socket that closes itself, and the few blocking operations the client and the
// updater need (the server's listener has its own event back-ends). Winsock on Windows,
// BSD sockets elsewhere. Every wait is bounded by a time-out given in milliseconds, where
// kWaitForever means no bound.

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

// A time-out in milliseconds; kWaitForever waits as long as the system allows.
inline constexpr int kWaitForever = -1;

// A moment after which an exchange gives up as a whole; Never() sets no such moment.
class Deadline {
  public:
    static Deadline Never() { return Deadline(); }
    static Deadline In(int milliseconds);

    // The time-out for the next wait: `wait`, shortened to what is left before the deadline
    // (0 once it has passed).
    int Limit(int wait) const;
    bool Passed() const;

  private:
    bool set_ = false;
    std::int64_t atMs_ = 0;  // on the clock of shared/TickCount.h
};

// Connects to host:port (a name or an address, IPv4 or IPv6), trying each address the name
// resolves to; each attempt waits at most `timeoutMs`. An invalid socket on failure, with the
// reason of the last attempt as the thread's last system error (a time-out as ETIMEDOUT or
// WSAETIMEDOUT; 0 for a name that is not known, where the system has no error code).
Socket ConnectTcp(const std::string& host, std::uint16_t port, int timeoutMs = kWaitForever);

// Sends every byte, waiting at most `timeoutMs` for the peer to take the next bytes; false when
// the connection failed or the wait ran out first.
bool SendAll(const Socket& socket, std::string_view bytes, int timeoutMs = kWaitForever);

// What ReceiveSome returns besides a count of bytes.
inline constexpr long long kReceiveFailed = -1;
inline constexpr long long kReceiveTimedOut = -2;

// Receives at most `size` bytes, waiting at most `timeoutMs` for the first of them: the count
// (> 0), 0 when the peer closed, kReceiveFailed on error, kReceiveTimedOut when nothing came.
long long ReceiveSome(const Socket& socket, char* buffer, std::size_t size, int timeoutMs = kWaitForever);

// Closes the sending direction, so the peer sees the end of the request.
void ShutdownSend(const Socket& socket);

}  // namespace pellmar
