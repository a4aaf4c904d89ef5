// The listener on POSIX: non-blocking sockets and one poll loop on the calling thread. Events are
// delivered from inside RunEventLoop, one at a time, so the engine sees them in the same order
// and with the same one-at-a-time guarantee as the window messages of the Windows back-end.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/Listener_posix.h"

namespace pellmar {
namespace {

// Milliseconds of the monotonic clock.
long long NowMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A file descriptor that closes itself.
class Descriptor {
  public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return fd_; }
    bool IsValid() const { return fd_ >= 0; }
    void Reset() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

  private:
    int fd_ = -1;
};

bool MakeNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL, 0);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 &&
           ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

std::string ClientText(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

struct Connection {
    Descriptor socket;
    std::string client;
    long long lastActivity = 0;  // NowMilliseconds()
};

class PollListener final : public PosixListener {
  public:
    explicit PollListener(ListenerLimits limits) : limits_(limits) {}

    bool Initialize() {
        int fds[2];
        if (::pipe(fds) != 0) {
            return false;
        }
        wakeRead_ = Descriptor(fds[0]);
        wakeWrite_ = Descriptor(fds[1]);
        // A spare descriptor, given up for a moment when the process runs out of descriptors, so
        // that a waiting connection can still be accepted and closed instead of spinning.
        spare_ = Descriptor(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        return MakeNonBlocking(wakeRead_.Get()) && MakeNonBlocking(wakeWrite_.Get());
    }

    void SetEventSink(ListenerEvents* sink) override { sink_ = sink; }

    void SetPort(long long port) override {
        if (port <= 0) {
            port = 1;
        }
        if (port == port_) {
            return;
        }
        port_ = port;
        listening_.Reset();
        if (port > 65535) {
            return;
        }
        Descriptor socket(::socket(AF_INET, SOCK_STREAM, 0));
        if (!socket.IsValid() || !MakeNonBlocking(socket.Get())) {
            return;
        }
        // A restarted server may bind while connections of its previous run are in TIME_WAIT.
        int on = 1;
        ::setsockopt(socket.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        if (::bind(socket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(socket.Get(), SOMAXCONN) != 0) {
            return;
        }
        listening_ = std::move(socket);
    }

    long long Port() const override { return port_; }
    bool IsListening() const override { return listening_.IsValid(); }

    bool Send(std::string_view client, std::string_view bytes) override {
        Connection* connection = Find(client);
        if (!connection) {
            return false;
        }
        while (!bytes.empty()) {
            ssize_t sent = ::send(connection->socket.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    void Close(std::string_view client) override {
        auto named = byClient_.find(std::string(client));
        if (named == byClient_.end()) {
            return;
        }
        int fd = named->second;
        byClient_.erase(named);
        connections_.erase(fd);
    }

    std::size_t ConnectionCount() const override { return connections_.size(); }

    bool RunEventLoop() override {
        std::vector<pollfd> polled;
        std::vector<int> ready;
        while (!stopRequested_.load()) {
            polled.clear();
            polled.push_back({wakeRead_.Get(), POLLIN, 0});
            if (listening_.IsValid()) {
                polled.push_back({listening_.Get(), POLLIN, 0});
            }
            const std::size_t firstConnection = polled.size();
            for (const auto& [fd, connection] : connections_) {
                polled.push_back({fd, POLLIN, 0});
            }
            int result = ::poll(polled.data(), polled.size(), PollTimeout());
            if (result < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            if (polled[0].revents != 0) {
                DrainWakeups();
            }
            ready.clear();
            for (std::size_t i = firstConnection; i < polled.size(); ++i) {
                if (polled[i].revents != 0) {
                    ready.push_back(polled[i].fd);
                }
            }
            // Connections first: the event handler may close others, whose numbers an accept in
            // this round could otherwise reuse.
            for (int fd : ready) {
                ServeReadable(fd);
            }
            if (firstConnection == 2 && polled[1].revents != 0 && listening_.IsValid()) {
                AcceptWaiting();
            }
            CloseIdleConnections();
        }
        return true;
    }

    void RequestStop() override {
        stopRequested_.store(true);
        char byte = 1;
        // Async-signal-safe; a full pipe already wakes the loop.
        ssize_t ignored = ::write(wakeWrite_.Get(), &byte, 1);
        (void)ignored;
    }

  private:
    Connection* Find(std::string_view client) {
        auto named = byClient_.find(std::string(client));
        if (named == byClient_.end()) {
            return nullptr;
        }
        auto found = connections_.find(named->second);
        return found == connections_.end() ? nullptr : &found->second;
    }

    int PollTimeout() const {
        if (connections_.empty()) {
            return -1;
        }
        long long oldest = NowMilliseconds();
        for (const auto& [fd, connection] : connections_) {
            oldest = std::min(oldest, connection.lastActivity);
        }
        long long remaining = oldest + limits_.idleTimeoutMilliseconds - NowMilliseconds();
        return static_cast<int>(std::clamp<long long>(remaining + 1, 0, 60000));
    }

    void DrainWakeups() {
        char buffer[64];
        while (::read(wakeRead_.Get(), buffer, sizeof buffer) > 0) {
        }
    }

    void AcceptWaiting() {
        // Accept everything waiting now; the backlog is drained in one round.
        for (;;) {
            sockaddr_in address{};
            socklen_t length = sizeof address;
            int fd = ::accept(listening_.Get(), reinterpret_cast<sockaddr*>(&address), &length);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) {
                    continue;
                }
                if ((errno == EMFILE || errno == ENFILE) && spare_.IsValid()) {
                    spare_.Reset();
                    int refused = ::accept(listening_.Get(), nullptr, nullptr);
                    if (refused >= 0) {
                        ::close(refused);
                    }
                    spare_ = Descriptor(::open("/dev/null", O_RDONLY | O_CLOEXEC));
                }
                return;
            }
            Descriptor socket(fd);
            if (!MakeNonBlocking(fd) || address.sin_family != AF_INET) {
                continue;
            }
            Connection connection;
            connection.client = ClientText(address);
            connection.lastActivity = NowMilliseconds();
            connection.socket = std::move(socket);
            byClient_[connection.client] = fd;
            connections_.emplace(fd, std::move(connection));
        }
    }

    void ServeReadable(int fd) {
        auto found = connections_.find(fd);
        if (found == connections_.end()) {
            return;  // closed while handling an earlier event of this round
        }
        Connection& connection = found->second;
        connection.lastActivity = NowMilliseconds();

        // Everything waiting now: first what the system reports pending (at least one byte), then
        // further reads until nothing more waits, up to the cap.
        ReceivedData data;
        int pending = 0;
        if (::ioctl(fd, FIONREAD, &pending) != 0 || pending < 1) {
            pending = 1;
        }
        std::size_t want = std::min<std::size_t>(static_cast<std::size_t>(pending), limits_.maxEventBytes);
        bool peerClosed = false;
        bool failed = false;
        bool capped = false;
        for (;;) {
            std::size_t old = data.bytes.size();
            data.bytes.resize(old + want);
            ssize_t count = ::recv(fd, data.bytes.data() + old, want, 0);
            if (count < 0 && errno == EINTR) {
                data.bytes.resize(old);
                continue;
            }
            data.bytes.resize(old + static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
            if (count == 0) {
                peerClosed = true;
                break;
            }
            if (count < 0) {
                failed = errno != EAGAIN && errno != EWOULDBLOCK;
                break;
            }
            if (data.bytes.size() >= limits_.maxEventBytes) {
                capped = true;
                break;
            }
            want = std::min<std::size_t>(1024, limits_.maxEventBytes - data.bytes.size());
        }

        const std::string client = connection.client;
        if (data.bytes.empty()) {
            // The peer went away (or the socket failed) without sending anything.
            if (peerClosed || failed) {
                Close(client);
            }
            return;
        }
        data.client = client;
        if (sink_) {
            sink_->DataArrived(data);
        }
        if (!sink_ || peerClosed || failed || capped) {
            Close(client);
        }
    }

    void CloseIdleConnections() {
        const auto now = NowMilliseconds();
        std::vector<std::string> idle;
        for (const auto& [fd, connection] : connections_) {
            if (now - connection.lastActivity >= limits_.idleTimeoutMilliseconds) {
                idle.push_back(connection.client);
            }
        }
        for (const std::string& client : idle) {
            Close(client);
        }
    }

    ListenerLimits limits_;
    ListenerEvents* sink_ = nullptr;
    long long port_ = 0;
    Descriptor listening_;
    Descriptor wakeRead_;
    Descriptor wakeWrite_;
    Descriptor spare_;
    std::unordered_map<int, Connection> connections_;
    std::unordered_map<std::string, int> byClient_;
    std::atomic<bool> stopRequested_{false};
};

}  // namespace

std::unique_ptr<PosixListener> CreatePosixListener(ListenerLimits limits) {
    auto listener = std::make_unique<PollListener>(limits);
    if (!listener->Initialize()) {
        return nullptr;
    }
    return listener;
}

std::unique_ptr<Listener> CreateListener(ListenerLimits limits) {
    return CreatePosixListener(limits);
}

}  // namespace pellmar
