// update-server without a window, for Linux and other POSIX systems: the same engine as the
// Windows program, its settings and login records in the run directory (the program's own
// directory unless --dir names another). Before anything is written it checks what it was given
// and refuses to start, leaving every file as it is, when the directory, the configuration file
// or the port cannot be used. Prints one line on standard output once it listens and ends
// cleanly on SIGINT or SIGTERM; failed writes are reported on standard error.

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "server/Listener_posix.h"
#include "server/ServerEngine.h"
#include "server/ThrottledReport.h"
#include "shared/Codepage.h"
#include "shared/Files.h"
#include "shared/ProfileFile.h"
#include "shared/TickCount.h"

namespace {

// The listener that a signal stops. A global, because a signal handler receives nothing else.
pellmar::PosixListener* runningListener = nullptr;

extern "C" void StopOnSignal(int) {
    if (runningListener) {
        runningListener->RequestStop();
    }
}

void PrintUsage(std::FILE* out) {
    std::fputs(
        "usage: update-server [--dir DIR] [--port PORT] [--idle-timeout SECONDS] [--max-connections N]\n"
        "  --dir DIR               run directory holding the configuration file and the login\n"
        "                          records (default: the directory of the program file)\n"
        "  --port PORT             listen on PORT (1-65535) for this run instead of the stored port;\n"
        "                          the configuration file keeps its own\n"
        "  --idle-timeout SECONDS  close a connection that stays silent this long (default 30)\n"
        "  --max-connections N     keep at most N connections open; at the bound the longest idle\n"
        "                          one is closed for a new one (default: below the descriptor limit)\n",
        out);
}

// A GBK text of the program, for the terminal.
std::string ForTerminal(std::string_view gbk) {
    return pellmar::GbkToUtf8(gbk).value_or(std::string(gbk));
}

// A whole decimal number in [low, high], or nullopt.
std::optional<long long> ReadArgumentNumber(const char* text, long long low, long long high) {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

std::string ListenFailureText(const pellmar::ListenFailure& failure) {
    switch (failure.problem) {
        case pellmar::ListenProblem::kOutOfRange:
            return "the port is above 65535";
        case pellmar::ListenProblem::kNone:
            return "no port";
        default:
            return std::string(failure.function) + ": " + std::strerror(static_cast<int>(failure.code));
    }
}

// Why the configuration file cannot be used as it is, or the empty text. A missing file is fine:
// the server creates it. A file that is not GBK (an editor that writes UTF-8) or that lacks the
// section would otherwise be ignored, and a second section appended to it.
std::string ConfigurationProblem(const std::string& configFile) {
    if (!pellmar::PathExists(configFile)) {
        return {};
    }
    std::optional<std::string> content = pellmar::ReadWholeFile(configFile);
    if (!content) {
        return "cannot be read";
    }
    if (!pellmar::GbkToUtf8(*content)) {
        return pellmar::IsValidUtf8(*content) ? "is UTF-8, not GBK text: save it in the GBK encoding"
                                              : "is not GBK text";
    }
    if (!pellmar::HasProfileSection(*content, pellmar::kConfigSection)) {
        const std::string section = ForTerminal(pellmar::kConfigSection);
        return pellmar::IsValidUtf8(*content) && !pellmar::IsAscii(*content)
                   ? "has no section [" + section + "] in GBK (is it UTF-8? save it in the GBK encoding)"
                   : "has no section [" + section + "]";
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    std::string runDirectory;
    long long idleSeconds = 30;
    std::optional<long long> portOverride;
    long long maxConnections = 0;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if ((argument == "--dir" || argument == "--idle-timeout" || argument == "--port" ||
             argument == "--max-connections") &&
            i + 1 < argc) {
            const char* value = argv[++i];
            if (argument == "--dir") {
                runDirectory = value;
            } else if (argument == "--port") {
                portOverride = ReadArgumentNumber(value, 1, 65535);
                if (!portOverride) {
                    std::fprintf(stderr, "update-server: invalid port (1-65535): %s\n", value);
                    return 2;
                }
            } else if (argument == "--max-connections") {
                std::optional<long long> bound = ReadArgumentNumber(value, 1, 10000000);
                if (!bound) {
                    std::fprintf(stderr, "update-server: invalid connection bound: %s\n", value);
                    return 2;
                }
                maxConnections = *bound;
            } else {
                std::optional<long long> seconds = ReadArgumentNumber(value, 1, 86400 * 365);
                if (!seconds) {
                    std::fprintf(stderr, "update-server: invalid idle time-out: %s\n", value);
                    return 2;
                }
                idleSeconds = *seconds;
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
    // The directory is a file-system name, used as it stands.
    if (runDirectory.empty()) {
        runDirectory = pellmar::ExecutableDirectory();
    }
    runDirectory = pellmar::WithoutTrailingSeparator(runDirectory);
    if (!pellmar::IsDirectory(runDirectory)) {
        std::fprintf(stderr, "update-server: not a directory: %s\n", runDirectory.c_str());
        return 1;
    }
    const pellmar::ServerPaths paths = pellmar::ServerPaths::ForRunDirectory(runDirectory);
    if (const std::string problem = ConfigurationProblem(paths.configFilePath); !problem.empty()) {
        std::fprintf(stderr, "update-server: the configuration file %s %s; it is left as it is\n",
                     paths.configFilePath.c_str(), problem.c_str());
        return 1;
    }
    if (!portOverride) {
        const std::string portText =
            pellmar::ReadConfigItem(pellmar::kPortKey, paths.configFilePath, pellmar::kConfigSection,
                                    pellmar::kDefaultServerPortText);
        const long long port = pellmar::PortFromText(portText);
        if (port < 1 || port > 65535) {
            std::fprintf(stderr,
                         "update-server: the port \"%s\" in %s is not a number from 1 to 65535 (use --port "
                         "to listen on another port for one run)\n",
                         ForTerminal(portText).c_str(), paths.configFilePath.c_str());
            return 1;
        }
    }

    // One login-record file stays open per application (up to 1000) besides the connections.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    pellmar::ListenerLimits limits;
    limits.idleTimeoutMilliseconds = idleSeconds * 1000LL;
    limits.maxConnections = static_cast<std::size_t>(maxConnections);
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
            const std::string text = ForTerminal(line);
            std::fprintf(stderr, "update-server: %s\n", text.c_str());
            std::fflush(stderr);
        },
        [] { return static_cast<long long>(pellmar::SteadyTickCount()); });

    {
        pellmar::ServerEngine engine(paths, *listener);
        engine.SetFailureSink([&failures](std::string_view line) { failures.Report(line); });
        engine.StartHeadless(portOverride);
        engine.StartCheckinRecording();
        if (!listener->IsListening()) {
            std::fprintf(stderr, "update-server: cannot listen on port %lld: %s\n", listener->Port(),
                         ListenFailureText(listener->LastListenFailure()).c_str());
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
