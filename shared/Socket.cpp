// The parts of Socket that are the same on every platform, getaddrinfo and its list included;
// the system calls that differ live in Socket_win.cpp and Socket_posix.cpp behind
// SocketPlatform.h.

#include "shared/Socket.h"

#include <algorithm>
#include <climits>

#include "shared/SocketPlatform.h"
#include "shared/SocketSystem.h"
#include "shared/SystemError.h"
#include "shared/TickCount.h"

namespace pellmar {

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        Close();
        native_ = other.Release();
    }
    return *this;
}

Socket::Native Socket::Release() {
    Native native = native_;
    native_ = kInvalid;
    return native;
}

Deadline Deadline::In(int milliseconds) {
    Deadline deadline;
    if (milliseconds != kWaitForever) {
        deadline.set_ = true;
        deadline.atMs_ = SteadyTickCount() + std::max(milliseconds, 0);
    }
    return deadline;
}

int Deadline::Limit(int wait) const {
    if (!set_) {
        return wait;
    }
    const std::int64_t left = atMs_ - SteadyTickCount();
    // Rounded up, so that a wait never ends just before the deadline and finds it not passed.
    const long long leftMs = std::clamp<long long>(left + 1, 0, INT_MAX);
    return wait == kWaitForever ? static_cast<int>(leftMs)
                                : static_cast<int>(std::min<long long>(wait, leftMs));
}

bool Deadline::Passed() const {
    return set_ && SteadyTickCount() >= atMs_;
}

Socket ConnectTcp(const std::string& host, std::uint16_t port, int timeoutMs) {
    if (!InitializeSockets()) {
        return Socket();
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int resolved = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); resolved != 0) {
        platform::KeepResolveFailure(resolved);
        return Socket();
    }
    // The time-out holds for the whole attempt, however many addresses the name has.
    const Deadline deadline = Deadline::In(timeoutMs);
    Socket connected;
    for (const addrinfo* address = found; address != nullptr && !deadline.Passed();
         address = address->ai_next) {
        connected = platform::ConnectWithin(*address, deadline.Limit(kWaitForever));
        if (connected.IsValid()) {
            break;
        }
    }
    // The last attempt's reason stays the thread's last error for the caller.
    const long long reason = LastSystemError();
    freeaddrinfo(found);
    SetLastSystemError(reason);
    return connected;
}

bool SendAll(const Socket& socket, std::string_view bytes, int timeoutMs) {
    while (!bytes.empty()) {
        if (platform::WaitForSocket(socket, true, timeoutMs) != platform::WaitResult::kReady) {
            return false;
        }
        const long long sent = platform::SendReady(socket, bytes, timeoutMs);
        if (sent < 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

long long ReceiveSome(const Socket& socket, char* buffer, std::size_t size, int timeoutMs) {
    switch (platform::WaitForSocket(socket, false, timeoutMs)) {
        case platform::WaitResult::kReady:
            return platform::ReceiveReady(socket, buffer, size);
        case platform::WaitResult::kTimedOut:
            return kReceiveTimedOut;
        case platform::WaitResult::kFailed:
            return kReceiveFailed;
    }
    return kReceiveFailed;
}

}  // namespace pellmar
