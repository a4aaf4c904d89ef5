#pragma once
// The socket operations that differ per platform, behind Socket.h. Only Socket.cpp and the two
// back-ends (Socket_win.cpp, Socket_posix.cpp) use these.

#include <cstdint>
#include <string>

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

}  // namespace pellmar::platform
