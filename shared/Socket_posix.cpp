// TCP sockets on POSIX.

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "shared/Socket.h"

namespace pellmar {

bool InitializeSockets() {
    return true;
}

void Socket::Close() {
    if (native_ != kInvalid) {
        ::close(static_cast<int>(native_));
        native_ = kInvalid;
    }
}

Socket ConnectTcp(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) {
        return Socket();
    }
    Socket connected;
    for (addrinfo* address = found; address != nullptr; address = address->ai_next) {
        Socket candidate(
            ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol));
        if (!candidate.IsValid()) {
            continue;
        }
        int result;
        do {
            result = ::connect(static_cast<int>(candidate.Get()), address->ai_addr, address->ai_addrlen);
        } while (result != 0 && errno == EINTR);
        if (result == 0) {
            int on = 1;
            ::setsockopt(static_cast<int>(candidate.Get()), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            connected = std::move(candidate);
            break;
        }
    }
    ::freeaddrinfo(found);
    return connected;
}

bool SendAll(const Socket& socket, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t sent = ::send(static_cast<int>(socket.Get()), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

long long ReceiveSome(const Socket& socket, char* buffer, std::size_t size) {
    for (;;) {
        ssize_t received = ::recv(static_cast<int>(socket.Get()), buffer, size, 0);
        if (received < 0 && errno == EINTR) {
            continue;
        }
        return received < 0 ? -1 : static_cast<long long>(received);
    }
}

void ShutdownSend(const Socket& socket) {
    ::shutdown(static_cast<int>(socket.Get()), SHUT_WR);
}

}  // namespace pellmar
