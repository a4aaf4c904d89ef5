#pragma once
// The socket operations that differ per platform, behind Socket.h. Only Socket.cpp and the two
// back-ends (Socket_win.cpp, Socket_posix.cpp) use these.

#include <cstdint>
#include <cstddef>
#include <string>
#include <string_view>

#include "shared/Socket.h"

struct addrinfo;

namespace pellmar::platform {

// The TCP addresses a host name resolves to (getaddrinfo); nullptr when it resolves to none.
addrinfo* ResolveTcp(const std::string& host, std::uint16_t port);
void FreeAddresses(addrinfo* addresses);
const addrinfo* NextAddress(const addrinfo* address);

// A new socket connected to one address, the connection waited for at most `timeoutMs`; an
// invalid socket when the connection failed or the time ran out.
Socket ConnectWithin(const addrinfo& address, int timeoutMs);

enum class WaitResult { kReady, kTimedOut, kFailed };

// Waits until the socket can be read (or written, with `forWriting`) without blocking.
WaitResult WaitForSocket(const Socket& socket, bool forWriting, int timeoutMs);

// One send on a socket that WaitForSocket found writable, never blocking past `timeoutMs`: the
// number of bytes the system took, 0 when the wait should be repeated (interrupted, or no room
// after all), -1 when the connection failed.
long long SendReady(const Socket& socket, std::string_view bytes, int timeoutMs);

// One receive on a socket that WaitForSocket found readable: the count (> 0), 0 when the peer
// closed, kReceiveFailed on error.
long long ReceiveReady(const Socket& socket, char* buffer, std::size_t size);

}  // namespace pellmar::platform
