// The server knows its field, end to end on loopback: the headless update-server with records
// for two channels and a staged rollout set by pellmar-tool, simulated copies of several versions
// and channels asking with their check-in headers, then `pellmar-tool stats` counting them and
// its HTML report opened in headless Chromium, which must find the charts. With
// PELLMAR_FIELD_SCREENSHOT set to a PNG path, Chromium also takes a picture of a report with a
// month of history (for the documentation).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <regex>

#include "server/FieldReport.h"
#include "server/ServerEngine.h"
#include "server/SqliteCheckins.h"
#include "shared/CheckinHeader.h"
#include "shared/Cipher.h"
#include "shared/Codepage.h"
#include "shared/Files.h"
#include "shared/Socket.h"
#include "shared/UpdateQuery.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestDirectory.h"

namespace pellmar {
namespace {

struct Finished {
    int status = -1;  // the exit code; -1 when the program did not end by itself in time
    std::string output;
};

// Runs `arguments` (the program first) with standard output on a pipe, for at most
// `timeoutSeconds`; standard error stays the test's unless `quiet` (a browser's chatter about the
// desktop services a test machine lacks).
Finished RunProgram(std::vector<std::string> arguments, int timeoutSeconds = 60, bool quiet = false) {
    int out[2];
    if (::pipe(out) != 0) {
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        if (quiet) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDERR_FILENO);
            ::close(null);
        }
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    Finished finished;
    const std::time_t deadline = std::time(nullptr) + timeoutSeconds;
    for (;;) {
        pollfd polled{out[0], POLLIN, 0};
        if (::poll(&polled, 1, 200) == 1) {
            char buffer[4096];
            const ssize_t count = ::read(out[0], buffer, sizeof buffer);
            if (count <= 0) {
                break;
            }
            finished.output.append(buffer, static_cast<std::size_t>(count));
        } else if (std::time(nullptr) > deadline) {
            ::kill(pid, SIGKILL);
            break;
        }
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return finished;
}

// The headless server on a free port of loopback, ended with SIGTERM.
class Server {
  public:
    explicit Server(const std::string& directory) {
        int out[2];
        if (::pipe(out) != 0) {
            return;
        }
        port_ = FreePort();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            const std::string port = std::to_string(port_);
            ::execl(UPDATE_SERVER_PATH, UPDATE_SERVER_PATH, "--dir", directory.c_str(), "--port",
                    port.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        char c;
        while (line.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1) {
            line += c;
        }
        ::close(out[0]);
        listening_ = line.find("listening") != std::string::npos;
    }
    ~Server() {
        if (pid_ > 0) {
            Stop();
        }
    }
    bool Listening() const { return listening_; }
    int Port() const { return port_; }
    // SIGTERM, then the exit code.
    int Stop() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    static int FreePort() { return testing::UnusedPort(); }

    pid_t pid_ = -1;
    int port_ = 0;
    bool listening_ = false;
};

// One query of a simulated copy: the record it gets, deciphered.
std::string Ask(int port, const std::string& application, const std::optional<ClientCheckin>& checkin) {
    const std::string query = BuildUpdateQuery(application, "80706");
    std::string request = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (checkin) {
        request += BuildCheckinHeaderLine(*checkin, "80706") + "\r\n";
    }
    request += "Content-Length: " + std::to_string(query.size()) + "\r\n\r\n" + query;
    Socket socket = ConnectTcp("127.0.0.1", static_cast<std::uint16_t>(port), 5000);
    EXPECT_TRUE(socket.IsValid());
    EXPECT_TRUE(SendAll(socket, request, 5000));
    std::string reply;
    char buffer[4096];
    long long count;
    while ((count = ReceiveSome(socket, buffer, sizeof buffer, 5000)) > 0) {
        reply.append(buffer, static_cast<std::size_t>(count));
    }
    return RunCipher(reply, std::string_view("80706"));
}

// The program's GBK texts as the UTF-8 of the terminal, command line and files.
std::string Utf8(std::string_view gbk) {
    return GbkToUtf8(gbk).value_or(std::string(gbk));
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

// Chromium, headless, with a profile of its own that is thrown away, and nothing that would go
// to the network by itself.
Finished RunChromium(const testing::TestDirectory& directory, std::vector<std::string> task,
                     const std::string& page) {
    const std::string profile = directory.File("chromium-profile");
    CreateOneDirectory(profile);
    std::vector<std::string> arguments = {CHROMIUM_PATH,
                                          "--headless",
                                          "--no-sandbox",
                                          "--disable-gpu",
                                          "--disable-quic",
                                          "--no-first-run",
                                          "--disable-background-networking",
                                          "--disable-component-update",
                                          "--disable-sync",
                                          "--user-data-dir=" + profile};
    arguments.insert(arguments.end(), task.begin(), task.end());
    arguments.push_back("file://" + page);
    return RunProgram(arguments, 120, true);
}

TEST(FieldIntegrationTest, CopiesOfSeveralVersionsAndChannelsAreCountedAndCharted) {
    testing::TestDirectory directory;
    const std::string dir = directory.Path();
    const std::string app = Utf8("测试软件");
    auto tool = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), PELLMAR_TOOL_PATH);
        return RunProgram(arguments);
    };
    // The default channel's record, and beta's; a second application with a stage of 50 %.
    ASSERT_EQ(
        tool({"set", "--dir", dir, app, "--version", "1.6", "--forced", "0", "--url", "http://h/1.6.exe"})
            .status,
        0);
    ASSERT_EQ(tool({"set", "--dir", dir, app, "--channel", "beta", "--version", "1.7", "--forced", "1",
                    "--url", "http://h/1.7.exe"})
                  .status,
              0);
    ASSERT_EQ(tool({"set", "--dir", dir, "tool", "--version", "3.0", "--forced", "0", "--url", "u3"}).status,
              0);
    const Finished staged = tool({"set", "--dir", dir, "tool", "--version", "3.1", "--forced", "1", "--url",
                                  "u31", "--rollout", "50"});
    ASSERT_EQ(staged.status, 0);
    EXPECT_NE(staged.output.find("rollout: 50 % of the copies get it"), std::string::npos) << staged.output;

    Server server(dir);
    ASSERT_TRUE(server.Listening());
    struct Copies {
        const char* version;
        const char* channel;
        int count;
    } groups[] = {{"1.5", "", 10}, {"1.6", "", 5}, {"1.6", "beta", 4}};
    for (const Copies& group : groups) {
        for (int i = 0; i < group.count; ++i) {
            const ClientCheckin copy{group.version, NewClientId(), group.channel, "10.0.19045", "x64"};
            const std::string expected =
                *group.channel ? "测试软件□1.7□1□http://h/1.7.exe□□" : "测试软件□1.6□0□http://h/1.6.exe□□";
            // Each copy asks twice, as at two starts.
            EXPECT_EQ(Ask(server.Port(), "测试软件", copy), expected);
            EXPECT_EQ(Ask(server.Port(), "测试软件", copy), expected);
        }
    }
    // An older copy without the header: answered as ever, counted by its address.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Ask(server.Port(), "测试软件", std::nullopt), "测试软件□1.6□0□http://h/1.6.exe□□");
    }
    // The staged application: every copy keeps its record from query to query; about half get 3.1.
    int newRecords = 0;
    for (int i = 0; i < 40; ++i) {
        const ClientCheckin copy{"3.0", NewClientId(), "", "6.1.7601", "x86"};
        const std::string first = Ask(server.Port(), "tool", copy);
        EXPECT_EQ(Ask(server.Port(), "tool", copy), first);
        ASSERT_TRUE(first == "tool□3.1□1□u31□□" || first == "tool□3.0□0□u3□□") << first;
        newRecords += first == "tool□3.1□1□u31□□" ? 1 : 0;
    }
    EXPECT_GT(newRecords, 8);
    EXPECT_LT(newRecords, 32);
    // The login records are what they always were: one line per answered query.
    const std::string logins =
        ReadWholeFile(ServerPaths::ForRunDirectory(dir).loginRecordDirectory + app + ".txt").value_or("");
    EXPECT_EQ(Count(logins, "\r\n"), 2u * 19 + 3);
    EXPECT_EQ(server.Stop(), 0);

    const std::string page = directory.File("field.html");
    const Finished stats = tool({"stats", "--dir", dir, "--html", page});
    ASSERT_EQ(stats.status, 0) << stats.output;
    EXPECT_NE(
        stats.output.find("\n" + app + "\n  copies seen: 20 in the last day, 20 in 7 days, 20 in 30 days\n"),
        std::string::npos)
        << stats.output;
    EXPECT_TRUE(std::regex_search(stats.output, std::regex("\n    1\\.5 +10 +50\\.0 %\n"))) << stats.output;
    EXPECT_TRUE(std::regex_search(stats.output, std::regex("\n    1\\.6 +9 +45\\.0 %\n"))) << stats.output;
    EXPECT_TRUE(std::regex_search(stats.output, std::regex("\n    \\(not told\\) +1 +5\\.0 %\n")))
        << stats.output;
    EXPECT_NE(stats.output.find("\ntool\n  copies seen: 40 in the last day"), std::string::npos)
        << stats.output;

#ifdef CHROMIUM_PATH
    const Finished dom = RunChromium(directory, {"--dump-dom"}, page);
    ASSERT_EQ(dom.status, 0);
    for (const char* chart : {"copies", "versions", "spread"}) {
        EXPECT_EQ(Count(dom.output, std::string("<svg class=\"chart\" data-chart=\"") + chart + "\""), 2u)
            << chart;
    }
    // The releases the copies told: 1.5 and 1.6 of 测试软件, 3.0 of tool.
    EXPECT_EQ(Count(dom.output, "<polyline class=\"release\""), 3u);
    EXPECT_NE(dom.output.find("<h2>" + app + "</h2>"), std::string::npos);
#else
    GTEST_SKIP() << "no chromium: the page was not opened in a browser";
#endif
}

#ifdef CHROMIUM_PATH
// A month of history, made directly in the database, so that the report's charts have something
// to show; Chromium takes its picture when PELLMAR_FIELD_SCREENSHOT names where.
TEST(FieldIntegrationTest, AMonthOfHistoryIsChartedAndPictured) {
    testing::TestDirectory directory;
    const std::string dir = directory.Path();
    const ServerPaths paths = ServerPaths::ForRunDirectory(dir);
    std::string failure;
    std::unique_ptr<SqliteCheckinRecorder> recorder =
        SqliteCheckinRecorder::Open(paths.checkinDatabasePath, failure);
    ASSERT_TRUE(recorder) << failure;
    const long long now = static_cast<long long>(std::time(nullptr));
    std::vector<Checkin> batch;
    std::srand(7);
    // 400 copies; release 1.6 came out 28 days ago and 1.7 9 days ago, each taken up over days.
    for (int copy = 0; copy < 400; ++copy) {
        Checkin checkin;
        checkin.application = "测试软件";
        checkin.client = NewClientId();
        const long long lastSeen = now - (std::rand() % (copy < 300 ? 3 : 25)) * kSecondsPerDay - 600;
        const long long on16 =
            now - 28 * kSecondsPerDay + (std::rand() % 12) * kSecondsPerDay * (std::rand() % 3);
        const long long on17 =
            now - 9 * kSecondsPerDay + (std::rand() % 5) * kSecondsPerDay * (std::rand() % 2);
        checkin.version = "1.5";
        checkin.time = now - 40 * kSecondsPerDay;
        batch.push_back(checkin);
        if (copy % 10 != 0 && on16 < lastSeen) {
            checkin.version = "1.6";
            checkin.time = on16;
            batch.push_back(checkin);
        }
        if (copy % 10 > 2 && on17 < lastSeen) {
            checkin.version = "1.7";
            checkin.time = on17;
            batch.push_back(checkin);
        }
        checkin.time = lastSeen;
        batch.push_back(checkin);
    }
    ASSERT_TRUE(recorder->Record(batch)) << recorder->LastFailure();
    recorder.reset();

    const std::string page = directory.File("field.html");
    const Finished stats = RunProgram({PELLMAR_TOOL_PATH, "stats", "--dir", dir, "--html", page});
    ASSERT_EQ(stats.status, 0) << stats.output;
    const Finished dom = RunChromium(directory, {"--dump-dom"}, page);
    ASSERT_EQ(dom.status, 0);
    EXPECT_EQ(Count(dom.output, "<svg class=\"chart\""), 3u);
    EXPECT_EQ(Count(dom.output, "<polyline class=\"release\""), 3u);
    if (const char* screenshot = std::getenv("PELLMAR_FIELD_SCREENSHOT")) {
        const Finished picture = RunChromium(
            directory,
            {"--window-size=1280,760", "--hide-scrollbars", std::string("--screenshot=") + screenshot}, page);
        EXPECT_EQ(picture.status, 0);
        EXPECT_TRUE(PathExists(screenshot));
    }
}
#endif

}  // namespace
}  // namespace pellmar
