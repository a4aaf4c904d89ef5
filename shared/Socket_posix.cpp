// TCP sockets on POSIX.

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "shared/Socket.h"
#include "shared/SocketPlatform.h"

namespace pellmar {
namespace platform {
namespace {

// Socket stores the descriptor widened to intptr_t; narrowing back to int loses nothing for a
// descriptor the system handed out.
int Fd(const Socket& socket) {
    return static_cast<int>(socket.Get());
}

// Reads the current status flags first so that only O_NONBLOCK changes; false when either fcntl
// call fails.
bool SetNonBlocking(int fd, bool on) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0) {
        return false;
    }
    return ::fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) == 0;
}

}  // namespace

// Only EAI_SYSTEM leaves errno meaningful, so every other code, such as an unknown name, clears
// errno to 0 rather than letting ConnectTcp report an unrelated earlier error.
void KeepResolveFailure(int code) {
    if (code != EAI_SYSTEM) {
        errno = 0;
    }
}

WaitResult WaitForSocket(const Socket& socket, bool forWriting, int timeoutMs) {
    pollfd entry{};
    entry.fd = Fd(socket);
    entry.events = forWriting ? POLLOUT : POLLIN;
    for (;;) {
        // kWaitForever is -1, which poll itself takes as no limit; 0 checks once without waiting.
        const int ready = ::poll(&entry, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) {
            continue;  // a signal is no reason to wait longer than asked; the rest is short
        }
        if (ready < 0) {
            return WaitResult::kFailed;
        }
        // An error or hang-up on the socket also makes poll return 1, so it comes back as kReady
        // and the following send, recv or getsockopt reveals the failure.
        return ready == 0 ? WaitResult::kTimedOut : WaitResult::kReady;
    }
}

Socket ConnectWithin(const addrinfo& address, int timeoutMs) {
    // SOCK_CLOEXEC keeps the descriptor out of programs started by exec; `candidate` owns it from
    // here, so every early return closes it.
    Socket candidate(::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC, address.ai_protocol));
    if (!candidate.IsValid() || !SetNonBlocking(Fd(candidate), true)) {
        return Socket();
    }
    // A non-blocking connect, so that an address that never answers costs at most the time-out.
    if (::connect(Fd(candidate), address.ai_addr, address.ai_addrlen) != 0) {
        // An interrupted connect goes on in the background, so EINTR is waited for like
        // EINPROGRESS; any other error ends this address.
        if (errno != EINPROGRESS && errno != EINTR) {
            return Socket();
        }
        const WaitResult waited = WaitForSocket(candidate, true, timeoutMs);
        if (waited != WaitResult::kReady) {
            if (waited == WaitResult::kTimedOut) {
                // Lets ConnectTcp's caller see a time-out as the last error; on kFailed, poll's
                // own errno stays.
                errno = ETIMEDOUT;
            }
            return Socket();
        }
        int error = 0;
        socklen_t length = sizeof error;
        // SO_ERROR holds the outcome of the background connect: 0 means connected.
        if (::getsockopt(Fd(candidate), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
            return Socket();
        }
        if (error != 0) {
            errno = error;  // the connection's own reason, such as ECONNREFUSED
            return Socket();
        }
    }
    // Blocking mode again: ReceiveReady's recv is a plain blocking call made after poll has found
    // data.
    if (!SetNonBlocking(Fd(candidate), false)) {
        return Socket();
    }
    // Turns off Nagle's delay so small requests go out at once; a failure here is ignored because
    // the connection works without it.
    int on = 1;
    ::setsockopt(Fd(candidate), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return candidate;
}

}  // namespace platform

// POSIX has nothing to start.
bool InitializeSockets() {
    return true;
}

// Setting kInvalid makes a second Close, or the destructor after Close, do nothing.
void Socket::Close() {
    if (native_ != kInvalid) {
        ::close(static_cast<int>(native_));
        native_ = kInvalid;
    }
}

namespace platform {

// The time-out is unused: MSG_DONTWAIT keeps this send from blocking at all, and MSG_NOSIGNAL
// makes a closed peer give EPIPE instead of a SIGPIPE that ends the process.
long long SendReady(const Socket& socket, std::string_view bytes, int) {
    // Never blocks past the wait: at most what the socket buffer takes now is sent.
    const ssize_t sent =
        ::send(static_cast<int>(socket.Get()), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // EAGAIN means the room poll saw is gone; 0 makes SendAll wait again instead of failing.
    if (sent < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
        return 0;
    }
    return sent <= 0 ? -1 : static_cast<long long>(sent);
}

long long ReceiveReady(const Socket& socket, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t received = ::recv(static_cast<int>(socket.Get()), buffer, size, 0);
        // A signal restarts the receive; a closed peer's 0 passes through unchanged.
        if (received < 0 && errno == EINTR) {
            continue;
        }
        return received < 0 ? kReceiveFailed : static_cast<long long>(received);
    }
}

}  // namespace platform

// Only sending stops; the reply can still be received on the same socket.
void ShutdownSend(const Socket& socket) {
    ::shutdown(static_cast<int>(socket.Get()), SHUT_WR);
}

}  // namespace pellmar
