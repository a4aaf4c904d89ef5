// A load tool for the update server (and, for comparison, any HTTP server): opens `count`
// connections on loopback, at most `concurrency` at a time, each sending one HTTP POST whose body
// is an update query and reading until the server closes. Prints queries per second and latency
// percentiles. Runs are bounded by the count and by --max-seconds.
//
//   server_load --port 12345 --count 20000 --concurrency 64 [--name NAME] [--password P]
//               [--path /] [--expect-status] [--max-seconds 60] [--from ADDRESS]
//               [--idle N --idle-from ADDRESS] [--checkins N]
//
// A reply counts as answered when it is not empty (with --expect-status: when it starts with
// "HTTP/1.1 200"). --from sends the queries from that local address (127.0.0.2 is one on
// Linux); --idle first opens N connections from the --idle-from address that never send a
// byte, holds them through the run and reports how many the server still holds open at its end.
// --checkins N sends a check-in header with each query, as the library does, from N copies of
// random client ids in turn (the headers are made before the run, so their cipher costs the load
// tool nothing while it measures).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "shared/CheckinHeader.h"
#include "shared/UpdateQuery.h"

namespace {

long long NowMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

struct Options {
    std::string host = "127.0.0.1";
    int port = pellmar::kDefaultServerPort;
    long count = 10000;
    int concurrency = 32;
    std::string name = "bench application";
    std::string password = pellmar::kDefaultNetworkPassword;
    std::string path = "/";
    bool expectStatus = false;
    long maxSeconds = 60;
    std::string from;
    long idle = 0;
    std::string idleFrom = "127.0.0.1";
    long checkins = 0;
};

// Binds `fd` to the local IPv4 address `from` (any port); true when `from` is empty.
bool BindFrom(int fd, const std::string& from) {
    if (from.empty()) {
        return true;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    return inet_pton(AF_INET, from.c_str(), &local.sin_addr) == 1 &&
           bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
}

struct Connection {
    int fd = -1;
    const std::string* request = nullptr;
    long long started = 0;
    std::size_t sent = 0;
    std::string reply;
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (argument == "--expect-status") {
            options.expectStatus = true;
            continue;
        }
        if (!(v = value())) {
            return false;
        }
        if (argument == "--host") {
            options.host = v;
        } else if (argument == "--port") {
            options.port = std::atoi(v);
        } else if (argument == "--count") {
            options.count = std::atol(v);
        } else if (argument == "--concurrency") {
            options.concurrency = std::atoi(v);
        } else if (argument == "--name") {
            options.name = v;
        } else if (argument == "--password") {
            options.password = v;
        } else if (argument == "--path") {
            options.path = v;
        } else if (argument == "--max-seconds") {
            options.maxSeconds = std::atol(v);
        } else if (argument == "--from") {
            options.from = v;
        } else if (argument == "--idle") {
            options.idle = std::atol(v);
        } else if (argument == "--checkins") {
            options.checkins = std::atol(v);
        } else if (argument == "--idle-from") {
            options.idleFrom = v;
        } else {
            return false;
        }
    }
    return options.count > 0 && options.concurrency > 0 && options.port > 0 && options.maxSeconds > 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: server_load [--host H] [--port P] [--count N] [--concurrency C] [--name NAME]\n"
                     "                   [--password P] [--path /] [--expect-status] [--max-seconds S]\n"
                     "                   [--from ADDRESS] [--idle N --idle-from ADDRESS] [--checkins N]\n");
        return 2;
    }
    const std::string body = pellmar::BuildUpdateQuery(options.name, options.password);
    std::vector<std::string> requests;
    for (long copy = 0; copy < std::max(1L, options.checkins); ++copy) {
        std::string checkin;
        if (options.checkins > 0) {
            const pellmar::ClientCheckin header{"1.5", pellmar::NewClientId(), "", "10.0.19045", "x64"};
            checkin = pellmar::BuildCheckinHeaderLine(header, options.password) + "\r\n";
        }
        requests.push_back("POST " + options.path + " HTTP/1.1\r\nHost: " + options.host + "\r\n" + checkin +
                           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    }

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(options.port));
    if (inet_pton(AF_INET, options.host.c_str(), &address.sin_addr) != 1) {
        std::fprintf(stderr, "server_load: not an IPv4 address: %s\n", options.host.c_str());
        return 2;
    }

    // Idle connections and the query slots each take a descriptor.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    std::vector<int> idle;
    for (long i = 0; i < options.idle; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || !BindFrom(fd, options.idleFrom) ||
            connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            std::fprintf(stderr, "server_load: idle connection %ld failed: %s\n", i, std::strerror(errno));
            return 1;
        }
        idle.push_back(fd);
    }

    int poller = epoll_create1(EPOLL_CLOEXEC);
    std::vector<Connection> slots(static_cast<std::size_t>(options.concurrency));
    std::vector<long long> latencies;
    latencies.reserve(static_cast<std::size_t>(options.count));
    long started = 0, finished = 0, answered = 0, empty = 0, failed = 0;
    const long long begin = NowMicroseconds();
    const long long deadline = begin + options.maxSeconds * 1000000LL;

    auto startOne = [&](std::size_t slot) {
        Connection& c = slots[slot];
        c = Connection{};
        if (started >= options.count) {
            return;
        }
        c.request = &requests[static_cast<std::size_t>(started) % requests.size()];
        ++started;
        c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        c.started = NowMicroseconds();
        if (c.fd < 0 || !BindFrom(c.fd, options.from) ||
            (connect(c.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
             errno != EINPROGRESS)) {
            ++failed;
            ++finished;
            if (c.fd >= 0) {
                close(c.fd);
            }
            c.fd = -1;
            return;
        }
        epoll_event event{};
        event.events = EPOLLOUT | EPOLLIN;
        event.data.u64 = slot;
        epoll_ctl(poller, EPOLL_CTL_ADD, c.fd, &event);
    };
    auto finish = [&](std::size_t slot, bool ok) {
        Connection& c = slots[slot];
        epoll_ctl(poller, EPOLL_CTL_DEL, c.fd, nullptr);
        close(c.fd);
        c.fd = -1;
        if (!ok) {
            ++failed;
        } else if (c.reply.empty() || (options.expectStatus && c.reply.rfind("HTTP/1.1 200", 0) != 0)) {
            ++empty;
        } else {
            ++answered;
            latencies.push_back(NowMicroseconds() - c.started);
        }
    };

    for (std::size_t slot = 0; slot < slots.size(); ++slot) {
        startOne(slot);
    }
    std::vector<epoll_event> events(slots.size());
    while (finished < started && NowMicroseconds() < deadline) {
        int ready = epoll_wait(poller, events.data(), static_cast<int>(events.size()), 1000);
        for (int i = 0; i < ready; ++i) {
            std::size_t slot = events[static_cast<std::size_t>(i)].data.u64;
            Connection& c = slots[slot];
            if (c.fd < 0) {
                continue;
            }
            bool done = false, ok = true;
            const std::string& request = *c.request;
            if (c.sent < request.size() && (events[static_cast<std::size_t>(i)].events & EPOLLOUT)) {
                ssize_t n = send(c.fd, request.data() + c.sent, request.size() - c.sent, MSG_NOSIGNAL);
                if (n > 0) {
                    c.sent += static_cast<std::size_t>(n);
                    if (c.sent == request.size()) {
                        epoll_event event{};
                        event.events = EPOLLIN;
                        event.data.u64 = slot;
                        epoll_ctl(poller, EPOLL_CTL_MOD, c.fd, &event);
                    }
                } else if (n < 0 && errno != EAGAIN) {
                    done = true;
                    ok = false;
                }
            }
            if (!done && (events[static_cast<std::size_t>(i)].events & (EPOLLIN | EPOLLHUP | EPOLLERR))) {
                char buffer[4096];
                for (;;) {
                    ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
                    if (n > 0) {
                        c.reply.append(buffer, static_cast<std::size_t>(n));
                        continue;
                    }
                    if (n == 0) {
                        done = true;
                    } else if (errno != EAGAIN) {
                        done = true;
                        ok = !c.reply.empty();  // a reset after a complete reply still counts
                    }
                    break;
                }
            }
            if (done) {
                finish(slot, ok);
                ++finished;
                startOne(slot);
            }
        }
    }
    const double seconds = static_cast<double>(NowMicroseconds() - begin) / 1e6;
    std::sort(latencies.begin(), latencies.end());
    auto percentile = [&](double p) -> double {
        if (latencies.empty()) {
            return 0;
        }
        std::size_t index = static_cast<std::size_t>(p * static_cast<double>(latencies.size() - 1));
        return static_cast<double>(latencies[index]) / 1000.0;
    };
    std::printf(
        "requests %ld answered %ld empty %ld failed %ld unfinished %ld in %.2f s: %.0f queries/s; latency ms "
        "p50 %.2f p90 %.2f p99 %.2f max %.2f\n",
        options.count, answered, empty, failed, options.count - finished - (options.count - started), seconds,
        static_cast<double>(answered) / seconds, percentile(0.5), percentile(0.9), percentile(0.99),
        percentile(1.0));
    if (!idle.empty()) {
        // A connection the server closed reads its end at once; one it holds has nothing to read.
        long open = 0;
        for (int fd : idle) {
            char byte;
            if (recv(fd, &byte, 1, MSG_DONTWAIT) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                ++open;
            }
            close(fd);
        }
        std::printf("idle connections held open by the server at the end: %ld of %zu\n", open, idle.size());
    }
    return answered == options.count ? 0 : 1;
}
