// update-server without a window, for Linux and other POSIX systems: the same engine as the
// Windows program, its settings and login records in the run directory (the program's own
// directory unless --dir names another). Prints one line on standard output once it listens and
// ends cleanly on SIGINT or SIGTERM.

#include <sys/resource.h>

#include <csignal>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "server/Listener_posix.h"
#include "server/ServerEngine.h"
#include "server/ThrottledReport.h"
#include "shared/Files.h"

namespace {

pellmar::PosixListener* runningListener = nullptr;

extern "C" void StopOnSignal(int) {
    if (runningListener) {
        runningListener->RequestStop();
    }
}

void PrintUsage(std::FILE* out) {
    std::fputs(
        "usage: update-server [--dir DIR] [--idle-timeout SECONDS]\n"
        "  --dir DIR               run directory holding the configuration file and the login\n"
        "                          records (default: the directory of the program file)\n"
        "  --idle-timeout SECONDS  close a connection that stays silent this long (default 30)\n",
        out);
}

}  // namespace

int main(int argc, char** argv) {
    std::string runDirectory;
    long idleSeconds = 30;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if ((argument == "--dir" || argument == "--idle-timeout") && i + 1 < argc) {
            std::string_view value = argv[++i];
            if (argument == "--dir") {
                runDirectory.assign(value);
            } else {
                char* end = nullptr;
                idleSeconds = std::strtol(argv[i], &end, 10);
                if (*end != '\0' || idleSeconds <= 0) {
                    std::fprintf(stderr, "update-server: invalid idle time-out: %s\n", argv[i]);
                    return 2;
                }
            }
        } else if (argument == "--help" || argument == "-h") {
            PrintUsage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "update-server: unknown argument: %s\n", argv[i]);
            PrintUsage(stderr);
            return 2;
        }
    }
    while (runDirectory.size() > 1 && runDirectory.back() == pellmar::kPathSeparator) {
        runDirectory.pop_back();
    }

    // One login-record file stays open per application (up to 1000) besides the connections.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    if (runDirectory.empty()) {
        runDirectory = pellmar::ExecutableDirectory();
    }
    if (!pellmar::PathExists(runDirectory)) {
        std::fprintf(stderr, "update-server: no such directory: %s\n", runDirectory.c_str());
        return 1;
    }

    pellmar::ListenerLimits limits;
    limits.idleTimeoutMilliseconds = idleSeconds * 1000LL;
    std::unique_ptr<pellmar::PosixListener> listener = pellmar::CreatePosixListener(limits);
    if (!listener) {
        std::fprintf(stderr, "update-server: cannot start the listener\n");
        return 1;
    }
    runningListener = listener.get();
    struct sigaction action {};
    action.sa_handler = StopOnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // A file-size limit makes a write fail (EFBIG) instead of ending the server.
    std::signal(SIGXFSZ, SIG_IGN);
    pellmar::ThrottledReport failures(
        [](std::string_view line) {
            std::fprintf(stderr, "update-server: %.*s\n", static_cast<int>(line.size()), line.data());
            std::fflush(stderr);
        },
        [] {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
        });

    {
        pellmar::ServerEngine engine(pellmar::ServerPaths::ForRunDirectory(runDirectory),
                                     *listener);
        engine.SetFailureSink([&failures](std::string_view line) { failures.Report(line); });
        engine.StartHeadless();
        if (!listener->IsListening()) {
            std::fprintf(stderr, "update-server: cannot listen on port %lld\n", listener->Port());
            return 1;
        }
        std::printf("update-server listening on 0.0.0.0:%lld (%d applications, directory %s)\n",
                    listener->Port(), engine.Applications().Count(), engine.Paths().runDirectory.c_str());
        std::fflush(stdout);
        if (!listener->RunEventLoop()) {
            std::fprintf(stderr, "update-server: the event loop failed\n");
            return 1;
        }
    }
    runningListener = nullptr;
    return 0;
}
