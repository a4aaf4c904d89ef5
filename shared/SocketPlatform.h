#pragma once
// The socket operations that differ per platform, behind Socket.h. Only Socket.cpp and the two
// back-ends (Socket_win.cpp, Socket_posix.cpp) use these.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shared/Socket.h"

struct addrinfo;

namespace pellmar::platform {

// Leaves the reason of a failed getaddrinfo (its result `code`) as the thread's last error:
// Winsock has set it already; elsewhere only EAI_SYSTEM has an errno, and a name that is not
// known has no system error code (0).
void KeepResolveFailure(int code);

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
