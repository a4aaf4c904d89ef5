// The listener on POSIX: non-blocking sockets and one event loop on the calling thread, epoll on
// Linux (an idle connection costs nothing per round) and poll elsewhere. Events are delivered
// from inside RunEventLoop, one at a time, so the engine sees them in the same order and with the
// same one-at-a-time guarantee as the window messages of the Windows back-end.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#ifdef __linux__
#include <sys/epoll.h>
#endif
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "server/Listener_posix.h"
#include "shared/TickCount.h"

namespace pellmar {
namespace {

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

// An accepted connection: a non-blocking descriptor.
class PosixConnection final : public ConnectionSocket {
  public:
    explicit PosixConnection(Descriptor socket) : socket_(std::move(socket)) {}

    std::size_t PendingBytes() override {
        int pending = 0;
        return ::ioctl(socket_.Get(), FIONREAD, &pending) == 0 && pending > 0
                   ? static_cast<std::size_t>(pending)
                   : 0;
    }

    ReceiveStatus Receive(char* buffer, std::size_t size, std::size_t& received) override {
        for (;;) {
            ssize_t count = ::recv(socket_.Get(), buffer, size, 0);
            if (count > 0) {
                received = static_cast<std::size_t>(count);
                return ReceiveStatus::kData;
            }
            if (count == 0) {
                return ReceiveStatus::kPeerClosed;
            }
            if (errno != EINTR) {
                return errno == EAGAIN || errno == EWOULDBLOCK ? ReceiveStatus::kNothingWaiting
                                                               : ReceiveStatus::kFailed;
            }
        }
    }

    long long SendSome(std::string_view bytes) override {
        for (;;) {
            ssize_t sent = ::send(socket_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent >= 0 || errno != EINTR) {
                return sent;
            }
        }
    }

  private:
    Descriptor socket_;
};

class PollListener final : public PosixListener {
  public:
    explicit PollListener(ListenerLimits limits) : PosixListener(limits) {}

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
        // Connections stay below the descriptor limit, leaving room for the login-record files
        // (one per application, up to 1000) and the program's own.
        rlimit files{};
        std::size_t bound = 1024;
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
            const std::size_t limit = static_cast<std::size_t>(files.rlim_cur);
            bound = limit > 2200 ? limit - 1100 : limit / 2;
        } else if (files.rlim_cur == RLIM_INFINITY) {
            bound = 1000000;
        }
        SetConnectionBound(bound);
#ifdef __linux__
        events_ = Descriptor(::epoll_create1(EPOLL_CLOEXEC));
        if (!events_.IsValid() || !Watch(wakeRead_.Get())) {
            return false;
        }
#endif
        return MakeNonBlocking(wakeRead_.Get()) && MakeNonBlocking(wakeWrite_.Get());
    }

    bool IsListening() const override {
        return listening_.IsValid();
    }

#ifdef __linux__
    bool RunEventLoop() override {
        std::vector<epoll_event> events(256);
        std::vector<SocketKey> ready;
        while (!stopRequested_.load()) {
            int count =
                ::epoll_wait(events_.Get(), events.data(), static_cast<int>(events.size()), PollTimeout());
            if (count < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            ready.clear();
            bool acceptWaiting = false;
            for (int i = 0; i < count; ++i) {
                const int fd = events[static_cast<std::size_t>(i)].data.fd;
                if (fd == wakeRead_.Get()) {
                    DrainWakeups();
                } else if (listening_.IsValid() && fd == listening_.Get()) {
                    acceptWaiting = true;
                } else {
                    ready.push_back(static_cast<SocketKey>(fd));
                }
            }
            // Connections first: the event handler may close others, whose numbers an accept in
            // this round could otherwise reuse.
            for (SocketKey key : ready) {
                ServeReadable(key);
            }
            if (acceptWaiting && listening_.IsValid()) {
                AcceptWaiting();
            }
            CloseIdleConnections();
        }
        return true;
    }
#else
    bool RunEventLoop() override {
        std::vector<pollfd> polled;
        std::vector<SocketKey> ready;
        while (!stopRequested_.load()) {
            polled.clear();
            polled.push_back({wakeRead_.Get(), POLLIN, 0});
            if (listening_.IsValid()) {
                polled.push_back({listening_.Get(), POLLIN, 0});
            }
            const std::size_t firstConnection = polled.size();
            for (SocketKey key : ConnectionKeys()) {
                polled.push_back({static_cast<int>(key), POLLIN, 0});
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
                    ready.push_back(static_cast<SocketKey>(polled[i].fd));
                }
            }
            // Connections first: the event handler may close others, whose numbers an accept in
            // this round could otherwise reuse.
            for (SocketKey key : ready) {
                ServeReadable(key);
            }
            if (firstConnection == 2 && polled[1].revents != 0 && listening_.IsValid()) {
                AcceptWaiting();
            }
            CloseIdleConnections();
        }
        return true;
    }
#endif

    void RequestStop() override {
        stopRequested_.store(true);
        char byte = 1;
        // Async-signal-safe; a full pipe already wakes the loop.
        ssize_t ignored = ::write(wakeWrite_.Get(), &byte, 1);
        (void)ignored;
    }

  private:
    void CloseListening() override {
        listening_.Reset();
    }

    static ListenFailure Failed(const char* function) {
        const int code = errno;
        ListenProblem problem = code == EADDRINUSE                ? ListenProblem::kInUse
                                : code == EACCES || code == EPERM ? ListenProblem::kNotPermitted
                                                                  : ListenProblem::kOther;
        return {problem, function, code};
    }

    ListenFailure OpenListening(std::uint16_t port) override {
        Descriptor socket(::socket(AF_INET, SOCK_STREAM, 0));
        if (!socket.IsValid()) {
            return Failed("socket");
        }
        if (!MakeNonBlocking(socket.Get())) {
            return Failed("fcntl");
        }
        // A restarted server may bind while connections of its previous run are in TIME_WAIT.
        int on = 1;
        ::setsockopt(socket.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(port);
        if (::bind(socket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            return Failed("bind");
        }
        if (::listen(socket.Get(), SOMAXCONN) != 0) {
            return Failed("listen");
        }
        if (!Watch(socket.Get())) {
            return Failed("epoll_ctl");
        }
        listening_ = std::move(socket);
        return {};
    }

    // Adds `fd` to the descriptors the loop waits on (level-triggered, for reading). A closed
    // descriptor leaves the set by itself.
    bool Watch(int fd) {
#ifdef __linux__
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        return ::epoll_ctl(events_.Get(), EPOLL_CTL_ADD, fd, &event) == 0;
#else
        (void)fd;
        return true;
#endif
    }

    long long NowMilliseconds() const override {
        return static_cast<long long>(SteadyTickCount());
    }

    int PollTimeout() const {
        long long remaining = MillisecondsUntilIdle();
        if (remaining <= 0) {
            return static_cast<int>(remaining);  // -1: no connection, wait for one; 0: one is due
        }
        return static_cast<int>(std::min<long long>(remaining + 1, 60000));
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
            if (!MakeNonBlocking(fd) || address.sin_family != AF_INET || !Watch(fd)) {
                continue;
            }
            unsigned char bytes[4];
            std::memcpy(bytes, &address.sin_addr, sizeof bytes);
            // Refused (too many from that address): the descriptor closes with the socket.
            AddConnection(static_cast<SocketKey>(fd), std::make_unique<PosixConnection>(std::move(socket)),
                          ClientText(bytes, ntohs(address.sin_port)));
        }
    }

    Descriptor listening_;
#ifdef __linux__
    Descriptor events_;
#endif
    Descriptor wakeRead_;
    Descriptor wakeWrite_;
    Descriptor spare_;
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
