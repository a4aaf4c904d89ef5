// TCP sockets on Windows (Winsock 2).

#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>
#include <mutex>
#include <string>

#include "shared/Socket.h"
#include "shared/SocketPlatform.h"

namespace pellmar {
namespace {

// SOCKET is an unsigned handle as wide as a pointer; INVALID_SOCKET (all bits set) stored as
// intptr_t is -1, which is Socket::kInvalid.
SOCKET Raw(const Socket& socket) {
    return static_cast<SOCKET>(socket.Get());
}

// FIONBIO with 1 makes later calls return WSAEWOULDBLOCK instead of waiting, 0 makes them block
// again.
bool SetNonBlocking(SOCKET raw, bool on) {
    u_long mode = on ? 1 : 0;
    return ioctlsocket(raw, FIONBIO, &mode) == 0;
}

}  // namespace

namespace platform {

// Nothing to do, so `code` is unused.
void KeepResolveFailure(int) {
    // getaddrinfo has set WSAGetLastError to its result already.
}

WaitResult WaitForSocket(const Socket& socket, bool forWriting, int timeoutMs) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(Raw(socket), &set);
    // A failed connect is reported in the exception set, not the write set.
    fd_set failed;
    FD_ZERO(&failed);
    FD_SET(Raw(socket), &failed);
    timeval limit{};
    // Milliseconds split for timeval: 2500 gives tv_sec 2 and tv_usec 500000.
    limit.tv_sec = timeoutMs / 1000;
    limit.tv_usec = (timeoutMs % 1000) * 1000;
    // Winsock ignores select's first argument; only the read or the write set is passed, and
    // kWaitForever passes no timeval, which waits without limit.
    const int ready = select(0, forWriting ? nullptr : &set, forWriting ? &set : nullptr, &failed,
                             timeoutMs == kWaitForever ? nullptr : &limit);
    if (ready == SOCKET_ERROR) {
        return WaitResult::kFailed;
    }
    if (ready == 0) {
        return WaitResult::kTimedOut;
    }
    // A socket that shows up only in the exception set is a failed connect, reported as kFailed.
    return FD_ISSET(Raw(socket), &set) ? WaitResult::kReady : WaitResult::kFailed;
}

Socket ConnectWithin(const addrinfo& address, int timeoutMs) {
    SOCKET raw = socket(address.ai_family, address.ai_socktype, address.ai_protocol);
    if (raw == INVALID_SOCKET) {
        return Socket();
    }
    // Wrapped at once so every early return below closes the handle.
    Socket candidate(static_cast<Socket::Native>(raw));
    if (!SetNonBlocking(raw, true)) {
        return Socket();
    }
    // A non-blocking connect, so that an address that never answers costs at most the time-out.
    if (connect(raw, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
        // Winsock reports a pending non-blocking connect as WSAEWOULDBLOCK, not as in progress.
        if (WSAGetLastError() != WSAEWOULDBLOCK) {
            return Socket();
        }
        switch (WaitForSocket(candidate, true, timeoutMs)) {
            case WaitResult::kReady:
                break;
            case WaitResult::kTimedOut:
                // Lets ConnectTcp's caller see a time-out as the last error.
                WSASetLastError(WSAETIMEDOUT);
                return Socket();
            case WaitResult::kFailed: {
                // A refused or unreachable address: the reason is the socket's own error.
                int error = 0;
                int length = sizeof error;
                // The last error is replaced only when SO_ERROR gives a reason; otherwise select's
                // error stays.
                if (getsockopt(raw, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) == 0 &&
                    error != 0) {
                    WSASetLastError(error);
                }
                return Socket();
            }
        }
    }
    // Blocking again because SendReady relies on a blocking send bounded by SO_SNDTIMEO.
    if (!SetNonBlocking(raw, false)) {
        return Socket();
    }
    // Turns off Nagle's delay so small requests go out at once; a failure is ignored.
    BOOL on = TRUE;
    setsockopt(raw, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    return candidate;
}

}  // namespace platform

bool InitializeSockets() {
    static std::once_flag once;
    static bool started = false;
    // call_once runs WSAStartup for version 2.2 a single time even when threads race here; a
    // failed start is remembered and not retried.
    std::call_once(once, [] {
        WSADATA data;
        started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    return started;
}

void Socket::Close() {
    if (native_ != kInvalid) {
        // Setting kInvalid makes a second Close, or the destructor after Close, do nothing.
        closesocket(static_cast<SOCKET>(native_));
        native_ = kInvalid;
    }
}

namespace platform {

long long SendReady(const Socket& socket, std::string_view bytes, int timeoutMs) {
    // Winsock's blocking send waits until every byte is buffered: bound that wait as well.
    const DWORD sendLimit = timeoutMs == kWaitForever ? 0 : static_cast<DWORD>(timeoutMs > 0 ? timeoutMs : 1);
    setsockopt(Raw(socket), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&sendLimit),
               sizeof sendLimit);
    // send takes an int length, so at most INT_MAX bytes go per call; SendAll loops for the rest.
    const int chunk = bytes.size() > INT_MAX ? INT_MAX : static_cast<int>(bytes.size());
    const int sent = send(Raw(socket), bytes.data(), chunk, 0);
    // Both 0 and SOCKET_ERROR, a timed-out send included, count as a failed connection.
    return sent <= 0 ? -1 : sent;
}

long long ReceiveReady(const Socket& socket, char* buffer, std::size_t size) {
    // recv takes an int length; the caller gets at most INT_MAX bytes per call.
    const int chunk = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    const int received = recv(Raw(socket), buffer, chunk, 0);
    // A closed peer's 0 passes through as the count.
    return received == SOCKET_ERROR ? kReceiveFailed : received;
}

}  // namespace platform

void ShutdownSend(const Socket& socket) {
    // Only sending stops; the reply can still be received.
    shutdown(static_cast<SOCKET>(socket.Get()), SD_SEND);
}

}  // namespace pellmar
