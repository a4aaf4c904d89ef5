// TCP sockets on Windows (Winsock 2).

#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>
#include <mutex>
#include <string>

#include "shared/Socket.h"

namespace pellmar {

bool InitializeSockets() {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        WSADATA data;
        started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    return started;
}

void Socket::Close() {
    if (native_ != kInvalid) {
        closesocket(static_cast<SOCKET>(native_));
        native_ = kInvalid;
    }
}

Socket ConnectTcp(const std::string& host, std::uint16_t port) {
    if (!InitializeSockets()) {
        return Socket();
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) {
        return Socket();
    }
    Socket connected;
    for (addrinfo* address = found; address != nullptr; address = address->ai_next) {
        SOCKET raw = socket(address->ai_family, address->ai_socktype, address->ai_protocol);
        if (raw == INVALID_SOCKET) {
            continue;
        }
        Socket candidate(static_cast<Socket::Native>(raw));
        if (connect(raw, address->ai_addr, static_cast<int>(address->ai_addrlen)) == 0) {
            BOOL on = TRUE;
            setsockopt(raw, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
            connected = std::move(candidate);
            break;
        }
    }
    freeaddrinfo(found);
    return connected;
}

bool SendAll(const Socket& socket, std::string_view bytes) {
    while (!bytes.empty()) {
        int chunk = bytes.size() > INT_MAX ? INT_MAX : static_cast<int>(bytes.size());
        int sent = send(static_cast<SOCKET>(socket.Get()), bytes.data(), chunk, 0);
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

long long ReceiveSome(const Socket& socket, char* buffer, std::size_t size) {
    int chunk = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    int received = recv(static_cast<SOCKET>(socket.Get()), buffer, chunk, 0);
    return received == SOCKET_ERROR ? -1 : received;
}

void ShutdownSend(const Socket& socket) {
    shutdown(static_cast<SOCKET>(socket.Get()), SD_SEND);
}

}  // namespace pellmar
