// The headless update-server over real TCP on loopback: started from the test in a directory of
// its own, queried with the project's own query and cipher, stopped with SIGTERM.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <thread>

#include "server/Listener_posix.h"
#include "server/ServerEngine.h"
#include "shared/Cipher.h"
#include "shared/Codepage.h"
#include "shared/Files.h"
#include "shared/ProfileFile.h"
#include "shared/Socket.h"
#include "shared/Text.h"
#include "shared/UpdateQuery.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestDirectory.h"

namespace pellmar {
namespace {

long long NowMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// Waits until `condition` holds, for at most ten seconds.
bool WaitFor(const std::function<bool()>& condition) {
    const long long deadline = NowMilliseconds() + 10000;
    while (!condition()) {
        if (NowMilliseconds() > deadline) {
            return false;
        }
        ::poll(nullptr, 0, 5);
    }
    return true;
}

// A loopback port that was free a moment ago.
int FreePort() {
    return testing::UnusedPort();
}

// A child process whose standard output and error come back through pipes.
struct PipedChild {
    pid_t pid = -1;
    int output = -1;
    int errors = -1;
};

// Starts `arguments` (the program first) with its standard output and error on pipes; pid -1 when
// the child cannot be started. `fileSizeLimit` (bytes, 0: none) becomes the child's RLIMIT_FSIZE: a
// write beyond it stops short and then fails, as on a full disk.
PipedChild StartPipedChild(std::vector<std::string> arguments, long long fileSizeLimit = 0) {
    int out[2];
    int err[2];
    if (::pipe(out) != 0) {
        return {};
    }
    if (::pipe(err) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::close(err[0]);
        ::close(err[1]);
        if (fileSizeLimit > 0) {
            rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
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
    ::close(err[1]);
    if (pid < 0) {
        ::close(out[0]);
        ::close(err[0]);
        return {};
    }
    return {pid, out[0], err[0]};
}

class ServerProcess {
  public:
    // `fileSizeLimit` (bytes, 0: none) is the child's RLIMIT_FSIZE: a write beyond it stops short
    // and then fails, as on a full disk.
    ServerProcess(const std::string& directory, std::vector<std::string> extra = {},
                  long long fileSizeLimit = 0)
        : ServerProcess(WithDirectory(directory, std::move(extra)), fileSizeLimit) {}

    // Runs `arguments` (the program first).
    explicit ServerProcess(std::vector<std::string> arguments, long long fileSizeLimit) {
        const PipedChild child = StartPipedChild(std::move(arguments), fileSizeLimit);
        pid_ = child.pid;
        output_ = child.output;
        errors_ = child.errors;
    }

    ~ServerProcess() {
        if (pid_ > 0 && !stopped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) {
            ::close(output_);
        }
        if (errors_ >= 0) {
            ::close(errors_);
        }
    }

    // Everything written to standard error so far, once the server has ended.
    std::string ErrorOutput() {
        std::string text;
        char buffer[4096];
        ssize_t count;
        while ((count = ::read(errors_, buffer, sizeof buffer)) > 0) {
            text.append(buffer, static_cast<std::size_t>(count));
        }
        return text;
    }

    // The first line of standard output, once it is complete (empty after ten seconds).
    std::string FirstLine() {
        std::string line;
        const long long deadline = NowMilliseconds() + 10000;
        while (line.find('\n') == std::string::npos && NowMilliseconds() < deadline) {
            pollfd polled{output_, POLLIN, 0};
            if (::poll(&polled, 1, 100) == 1) {
                char buffer[256];
                ssize_t count = ::read(output_, buffer, sizeof buffer);
                if (count <= 0) {
                    break;
                }
                line.append(buffer, static_cast<std::size_t>(count));
            }
        }
        return line.substr(0, line.find('\n'));
    }

    // The exit status once the program ended by itself (-1 when it did not end normally, or
    // was still running after ten seconds and was killed).
    int WaitForExit() {
        const long long deadline = NowMilliseconds() + 10000;
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (NowMilliseconds() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                stopped_ = true;
                return -1;
            }
            ::poll(nullptr, 0, 5);
        }
        stopped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Sends SIGTERM and returns the exit status (-1 when it did not end normally).
    int Stop() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        stopped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    static std::vector<std::string> WithDirectory(const std::string& directory,
                                                  std::vector<std::string> extra) {
        std::vector<std::string> arguments = {UPDATE_SERVER_PATH, "--dir", directory};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    }

    pid_t pid_ = -1;
    int output_ = -1;
    int errors_ = -1;
    bool stopped_ = false;
};

// Sends the bytes in one write and reads until the server closes.
std::string Exchange(int port, const std::string& bytes) {
    Socket socket = ConnectTcp("127.0.0.1", static_cast<std::uint16_t>(port));
    EXPECT_TRUE(socket.IsValid());
    EXPECT_TRUE(SendAll(socket, bytes));
    std::string reply;
    char buffer[4096];
    long long count;
    while ((count = ReceiveSome(socket, buffer, sizeof buffer)) > 0) {
        reply.append(buffer, static_cast<std::size_t>(count));
    }
    return reply;
}

// Like Exchange, but as a slow client on a narrow link: a small receive buffer, and nothing read
// until `pauseMilliseconds` have passed, so the reply has to wait in the server's send buffer.
std::string SlowExchange(int port, const std::string& bytes, int pauseMilliseconds) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int small = 2048;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    int segment = 100;
    ::setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    ::usleep(static_cast<useconds_t>(pauseMilliseconds) * 1000);
    std::string reply;
    char buffer[4096];
    ssize_t count;
    while ((count = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
        reply.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return reply;
}

// A connection to the server on loopback from the local address `source` (127.0.0.x).
Socket ConnectFrom(const char* source, int port) {
    Socket socket(static_cast<Socket::Native>(::socket(AF_INET, SOCK_STREAM, 0)));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<std::uint16_t>(port));
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = static_cast<int>(socket.Get());
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote), 0);
    // Bounded, so that a server that never closes fails the test instead of hanging it.
    timeval bound{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    return socket;
}

// True when the server has closed `socket` (it reads the end); false when it is still open
// after `milliseconds`.
bool ClosedByServer(Socket& socket, int milliseconds) {
    pollfd polled{static_cast<int>(socket.Get()), POLLIN, 0};
    char byte;
    return ::poll(&polled, 1, milliseconds) == 1 && ::recv(polled.fd, &byte, 1, 0) == 0;
}

std::string HttpPost(const std::string& body) {
    return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

class HeadlessServerTest : public ::testing::Test {
  protected:
    HeadlessServerTest() : paths(ServerPaths::ForRunDirectory(directory.Path())), port(FreePort()) {
        WriteConfigItem(kPortKey, std::to_string(port), paths.configFilePath);
    }

    std::size_t LineCount(const std::string& name) const {
        std::string content =
            ReadWholeFile(LoginRecordFiles(paths.loginRecordDirectory).PathOf(name)).value_or("");
        return static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n'));
    }

    testing::TestDirectory directory;
    ServerPaths paths;
    int port;
};

TEST_F(HeadlessServerTest, RegistersAnswersAndLogsQueriesAcrossARestart) {
    {
        ServerProcess server(directory.Path());
        EXPECT_EQ(server.FirstLine().rfind("update-server listening on 0.0.0.0:" + std::to_string(port), 0),
                  0u);

        // A new name: registered, answered with the empty record, logged.
        const std::string reply = Exchange(port, HttpPost(BuildUpdateQuery("测试软件", "80706")));
        EXPECT_EQ(reply.size(), 24u);
        EXPECT_EQ(RunCipher(reply, std::string_view("80706")), "");
        EXPECT_EQ(ReadConfigItem(kSoftwareListKey, paths.configFilePath), "测试软件□");
        ASSERT_TRUE(WaitFor([&] { return LineCount("测试软件") == 1; }));

        // A saved record is served from the next query on.
        const std::string record = "测试软件□1.8□1□http://127.0.0.1/app.exe□A\r\nB□";
        ASSERT_TRUE(WriteConfigItem("测试软件", record, paths.configFilePath));
        EXPECT_EQ(RunCipher(Exchange(port, HttpPost(BuildUpdateQuery("测试软件", "80706"))),
                            std::string_view("80706")),
                  record);
        ASSERT_TRUE(WaitFor([&] { return LineCount("测试软件") == 2; }));

        // Nothing at all for garbage, a wrong password or a query without markers.
        const std::string payload = BuildUpdateQuery("测试软件", "80706");
        EXPECT_EQ(Exchange(port, "garbage\r\n\r\n"), "");
        EXPECT_EQ(Exchange(port, HttpPost(BuildUpdateQuery("a name long enough not to decipher by chance",
                                                           "wrong"))),
                  "");
        EXPECT_EQ(Exchange(port, HttpPost(payload.substr(1, payload.size() - 2))), "");
        EXPECT_EQ(server.Stop(), 0);
    }
    const std::string firstRun =
        ReadWholeFile(LoginRecordFiles(paths.loginRecordDirectory).PathOf("测试软件")).value_or("");
    ASSERT_EQ(LineCount("测试软件"), 2u);
    // Each line: "YYYY-MM-DD hh:mm:ss", three spaces, "127.0.0.1:port", CR LF.
    for (std::size_t start = 0; start < firstRun.size();) {
        std::size_t end = firstRun.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        const std::string line = firstRun.substr(start, end - start);
        EXPECT_EQ(line.size() > 32 && line[4] == '-' && line[7] == '-' && line[10] == ' ' &&
                      line[13] == ':' && line[16] == ':' && line.compare(19, 13, "   127.0.0.1:") == 0,
                  true)
            << line;
        start = end + 2;
    }

    ServerProcess restarted(directory.Path());
    ASSERT_FALSE(restarted.FirstLine().empty());
    EXPECT_EQ(
        RunCipher(Exchange(port, HttpPost(BuildUpdateQuery("测试软件", "80706"))), std::string_view("80706")),
        "测试软件□1.8□1□http://127.0.0.1/app.exe□A\r\nB□");
    ASSERT_TRUE(WaitFor([&] { return LineCount("测试软件") == 3; }));
    const std::string afterRestart =
        ReadWholeFile(LoginRecordFiles(paths.loginRecordDirectory).PathOf("测试软件")).value_or("");
    EXPECT_EQ(afterRestart.substr(0, firstRun.size()), firstRun);
    EXPECT_EQ(ReadConfigItem(kSoftwareListKey, paths.configFilePath), "测试软件□");
    EXPECT_EQ(restarted.Stop(), 0);
}

TEST_F(HeadlessServerTest, CollidingAndReservedNamesLeaveTheAuthorsSettingsIntact) {
    ASSERT_TRUE(WriteConfigItem(kPasswordKey, "secret", paths.configFilePath));
    ASSERT_TRUE(WriteConfigItem(kSoftwareListKey, "app1□other□", paths.configFilePath));
    const std::string app1 = "app1□2.0□1□http://h/app1.exe□i□";
    const std::string other = "other□3.0□0□http://h/other.exe□j□";
    ASSERT_TRUE(WriteConfigItem("app1", app1, paths.configFilePath));
    ASSERT_TRUE(WriteConfigItem("other", other, paths.configFilePath));
    const std::string before = ReadWholeFile(paths.configFilePath).value_or("");
    {
        ServerProcess server(directory.Path());
        ASSERT_FALSE(server.FirstLine().empty());
        struct Case {
            std::string name;
            std::string reply;  // deciphered; "-" for no reply at all
        };
        const Case cases[] = {
            {"APP1", app1},
            {"app1 ", app1},
            {"OTHER", other},
            {"端口号", "-"},
            {"网络传输密码", "-"},
            {"软件列表", "-"},
            {"框端口号_", "-"},
            {"x框网络传输密码_y", "-"},
            {" [x]", "-"},
            {"自动添加新软件", "-"},
            {std::string(10234, 'n'), "-"},
        };
        for (const Case& c : cases) {
            const std::string reply = Exchange(port, HttpPost(BuildUpdateQuery(c.name, "secret")));
            EXPECT_EQ(reply.empty() ? "-" : RunCipher(reply, std::string_view("secret")), c.reply)
                << c.name.substr(0, 40);
        }
        // The file is as the author left it; a short name is still registered after the long one.
        EXPECT_EQ(ReadWholeFile(paths.configFilePath), before);
        EXPECT_EQ(Exchange(port, HttpPost(BuildUpdateQuery("short", "secret"))).size(), 24u);
        EXPECT_EQ(server.Stop(), 0);
    }
    // The author deletes every row, as the window does.
    {
        std::unique_ptr<PosixListener> unused = CreatePosixListener();
        ServerEngine author(paths, *unused);
        author.LoadCatalogue();
        ASSERT_EQ(author.Applications().Count(), 3);
        while (author.Applications().Count() > 0) {
            ASSERT_EQ(author.DeleteApplication(1), EditOutcome::kDeleted);
        }
    }
    EXPECT_EQ(ReadConfigItem(kPortKey, paths.configFilePath), std::to_string(port));
    EXPECT_EQ(ReadConfigItem(kPasswordKey, paths.configFilePath), "secret");
    ServerProcess restarted(directory.Path());
    EXPECT_EQ(restarted.FirstLine().rfind("update-server listening on 0.0.0.0:" + std::to_string(port), 0),
              0u);
    EXPECT_EQ(
        RunCipher(Exchange(port, HttpPost(BuildUpdateQuery("app1", "secret"))), std::string_view("secret")),
        "");
    EXPECT_EQ(restarted.Stop(), 0);
}

TEST_F(HeadlessServerTest, WritesThatFailAreNeitherAnsweredNorTornAndAreReported) {
    ASSERT_TRUE(WriteConfigItem(kPasswordKey, "80706", paths.configFilePath));
    // No check-ins: under the file-size limit their database could not even be made, and that one
    // report would take the second in which the failures looked for here are reported.
    ASSERT_TRUE(WriteConfigItem(kCheckinsKey, "0", paths.configFilePath));
    ASSERT_TRUE(WriteConfigItem("padding", "01234567", paths.configFilePath));
    ASSERT_TRUE(CreateOneDirectory(paths.loginRecordDirectory));
    // Room for two more names in the configuration file (the list's line, then 8 bytes a name),
    // and for two login lines (37 bytes each with a five-digit port) and part of a third in a
    // login-record file.
    const long long limit = static_cast<long long>(ReadWholeFile(paths.configFilePath)->size()) +
                            std::string("软件列表=□\r\n").size() + 2 * 6 + 4;
    ASSERT_GT(limit, 2 * 37 + 5);
    ASSERT_LT(limit, 3 * 37 - 5);
    const long long started = NowMilliseconds();
    ServerProcess server(directory.Path(), {}, limit);
    ASSERT_FALSE(server.FirstLine().empty());

    std::vector<std::string> answered;
    for (int i = 10; i < 30; ++i) {
        const std::string name = "name" + std::to_string(i);
        if (!Exchange(port, HttpPost(BuildUpdateQuery(name, "80706"))).empty()) {
            answered.push_back(name);
        }
    }
    ASSERT_EQ(answered, (std::vector<std::string>{"name10", "name11"}));
    const std::string stored = ReadWholeFile(paths.configFilePath).value_or("");
    EXPECT_EQ(ReadConfigItem(kSoftwareListKey, paths.configFilePath), "name10□name11□");
    // A known name is still answered; its login lines stop at the limit, whole.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Exchange(port, HttpPost(BuildUpdateQuery("name10", "80706"))).size(), 24u);
    }
    EXPECT_EQ(server.Stop(), 0);
    const long long elapsedSeconds = (NowMilliseconds() - started) / 1000;

    EXPECT_EQ(ReadWholeFile(paths.configFilePath), stored);
    EXPECT_FALSE(PathExists(paths.configFilePath + ".new"));
    for (int i = 12; i < 30; ++i) {
        EXPECT_FALSE(PathExists(paths.loginRecordDirectory + "name" + std::to_string(i) + ".txt")) << i;
    }
    const std::string logins = ReadWholeFile(paths.loginRecordDirectory + "name10.txt").value_or("");
    EXPECT_EQ(std::count(logins.begin(), logins.end(), '\n'), 2);
    EXPECT_EQ(logins.size() % 2, 0u);
    EXPECT_TRUE(logins.ends_with("\r\n"));

    // One line per failure at most once a second, with the reason.
    const std::string errors = server.ErrorOutput();
    EXPECT_NE(errors.find("not stored: "), std::string::npos) << errors;
    EXPECT_NE(errors.find("File too large"), std::string::npos) << errors;
    EXPECT_GE(std::count(errors.begin(), errors.end(), '\n'), 1);
    EXPECT_LE(std::count(errors.begin(), errors.end(), '\n'), elapsedSeconds + 1) << errors;
}

TEST_F(HeadlessServerTest, RefusesToStartOnWhatItCannotUseAndLeavesTheFileAlone) {
    const std::string utf8File = GbkToUtf8("[配置]\r\n端口号=8080\r\n").value_or("");
    ASSERT_FALSE(utf8File.empty());
    struct Case {
        std::string config;  // the configuration file's bytes
        std::vector<std::string> arguments;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {"[配置]\r\n端口号=abc\r\n", {}, 1, "is not a number from 1 to 65535"},
        {"[配置]\r\n端口号=-5\r\n", {}, 1, "is not a number from 1 to 65535"},
        {"[配置]\r\n端口号=70000\r\n", {}, 1, "is not a number from 1 to 65535"},
        {"[配置]\r\n端口号=0\r\n", {}, 1, "is not a number from 1 to 65535"},
        {utf8File, {}, 1, "UTF-8"},
        {"[配置\r\n端口号=8080\r\n", {}, 1, "has no section"},
        {"端口号=8080\r\n", {}, 1, "has no section"},
        {"[配置]\r\n端口号=\x81\x20\r\n", {}, 1, "is not GBK text"},
        {"[配置]\r\n端口号=8080\r\n", {"--port", "0"}, 2, "invalid port"},
        {"[配置]\r\n端口号=8080\r\n", {"--port", "65536"}, 2, "invalid port"},
        {"[配置]\r\n端口号=8080\r\n", {"--port", "8o8o"}, 2, "invalid port"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ReplaceFileContent(paths.configFilePath, c.config));
        ServerProcess server(directory.Path(), c.arguments);
        EXPECT_EQ(server.WaitForExit(), c.exitCode) << c.config;
        EXPECT_NE(server.ErrorOutput().find(c.message), std::string::npos) << c.config;
        EXPECT_EQ(ReadWholeFile(paths.configFilePath), c.config);
        EXPECT_FALSE(PathExists(paths.loginRecordDirectory)) << c.config;
    }
    // A run directory that is a file.
    ServerProcess onFile(paths.configFilePath);
    EXPECT_EQ(onFile.WaitForExit(), 1);
    EXPECT_NE(onFile.ErrorOutput().find("not a directory"), std::string::npos);
}

TEST_F(HeadlessServerTest, PortOptionOverridesTheStoredPortForOneRun) {
    const int other = FreePort();
    ServerProcess server(directory.Path(), {"--port", std::to_string(other)});
    EXPECT_EQ(server.FirstLine().rfind("update-server listening on 0.0.0.0:" + std::to_string(other), 0), 0u);
    EXPECT_EQ(Exchange(other, HttpPost(BuildUpdateQuery("app", "80706"))).size(), 24u);
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_EQ(ReadConfigItem(kPortKey, paths.configFilePath), std::to_string(port));
}

TEST_F(HeadlessServerTest, RunsFromADirectoryNamedWithChineseAndAccentedCharacters) {
    // File-system names in UTF-8, as a Linux user types them; the test's own literals are GBK.
    const std::string folder = JoinPath(directory.Path(), GbkToUtf8("中文目录").value() + " s\xc3\xb8ren");
    ASSERT_TRUE(CreateOneDirectory(folder));
    const std::string program = JoinPath(folder, "update-server");
    ASSERT_TRUE(CopyToNewFile(UPDATE_SERVER_PATH, program));
    const ServerPaths folderPaths = ServerPaths::ForRunDirectory(folder);
    ASSERT_TRUE(WriteConfigItem(kPortKey, std::to_string(port), folderPaths.configFilePath));
    EXPECT_EQ(folderPaths.configFilePath, folder + "/" + GbkToUtf8("软件更新服务器端配置文件.ini").value());

    // Without --dir the program's own directory is the run directory.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{program},
          std::vector<std::string>{UPDATE_SERVER_PATH, "--dir", folder + "/"}}) {
        ServerProcess server(arguments, 0);
        EXPECT_EQ(server.FirstLine().rfind("update-server listening on 0.0.0.0:" + std::to_string(port), 0),
                  0u);
        EXPECT_EQ(Exchange(port, HttpPost(BuildUpdateQuery("测试软件", "80706"))).size(), 24u);
        EXPECT_EQ(server.Stop(), 0);
    }
    EXPECT_EQ(ReadConfigItem(kSoftwareListKey, folderPaths.configFilePath), "测试软件□");
    const std::string logins =
        folder + "/" + GbkToUtf8("软件登录记录").value() + "/" + GbkToUtf8("测试软件.txt").value();
    EXPECT_TRUE(WaitFor([&] { return ReadWholeFile(logins).value_or("").size() > 40; }));
}

TEST(PosixListenerTest, SaysWhyItCannotListenAndListensOnceThePortIsFree) {
    const int port = FreePort();
    Socket holder(static_cast<Socket::Native>(::socket(AF_INET, SOCK_STREAM, 0)));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(static_cast<int>(holder.Get()), reinterpret_cast<sockaddr*>(&address), sizeof address),
              0);
    ASSERT_EQ(::listen(static_cast<int>(holder.Get()), 1), 0);

    std::unique_ptr<PosixListener> listener = CreatePosixListener();
    listener->SetPort(port);
    EXPECT_FALSE(listener->IsListening());
    EXPECT_EQ(listener->LastListenFailure().problem, ListenProblem::kInUse);
    listener->RetryListening();
    EXPECT_FALSE(listener->IsListening());
    holder = Socket();
    listener->RetryListening();
    EXPECT_TRUE(listener->IsListening());
    EXPECT_EQ(listener->LastListenFailure().problem, ListenProblem::kNone);
    listener->SetPort(70000);
    EXPECT_EQ(listener->LastListenFailure().problem, ListenProblem::kOutOfRange);
}

TEST_F(HeadlessServerTest, TheLargestRecordReachesASlowClientWhole) {
    // A record as long as the configuration file lets a value be, in Chinese: its reply is the
    // largest the server sends, about 20 KB of Base64.
    std::string record = "大软件□2.0□1□http://127.0.0.1/big.exe□";
    while (record.size() + 4 + 2 <= 10239) {
        record += "说明";
    }
    record += "□";
    ASSERT_TRUE(WriteConfigItem("大软件", record, paths.configFilePath));
    ASSERT_EQ(ReadConfigItem("大软件", paths.configFilePath), record);
    ServerProcess server(directory.Path());
    ASSERT_FALSE(server.FirstLine().empty());
    const std::string reply = SlowExchange(port, HttpPost(BuildUpdateQuery("大软件", "80706")), 300);
    EXPECT_GT(reply.size(), 20000u);
    EXPECT_EQ(RunCipher(reply, std::string_view("80706")), record);
    EXPECT_EQ(server.Stop(), 0);
}

TEST_F(HeadlessServerTest, ClosesIdleAndOversizedConnectionsAndKeepsServing) {
    ServerProcess server(directory.Path(), {"--idle-timeout", "1"});
    ASSERT_FALSE(server.FirstLine().empty());

    // A client that never sends is closed after the idle time.
    Socket idle = ConnectTcp("127.0.0.1", static_cast<std::uint16_t>(port));
    ASSERT_TRUE(idle.IsValid());
    // Bounded, so that a server that never closes fails the test instead of hanging it.
    timeval bound{10, 0};
    setsockopt(static_cast<int>(idle.Get()), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    char byte;
    EXPECT_EQ(ReceiveSome(idle, &byte, 1), 0);

    // A flood without a query gets nothing; the listener goes on serving.
    Socket flood = ConnectTcp("127.0.0.1", static_cast<std::uint16_t>(port));
    std::string junk(256 * 1024, 'x');
    SendAll(flood, junk);
    EXPECT_LE(ReceiveSome(flood, &byte, 1), 0);

    EXPECT_EQ(Exchange(port, HttpPost(BuildUpdateQuery("app", "80706"))).size(), 24u);
    EXPECT_EQ(server.Stop(), 0);
}

TEST_F(HeadlessServerTest, OneAddressCannotHoldMoreThanItsShareOfConnections) {
    ASSERT_TRUE(WriteConfigItem(kConnectionsPerAddressKey, "4", paths.configFilePath));
    ServerProcess server(directory.Path());
    ASSERT_FALSE(server.FirstLine().empty());
    std::vector<Socket> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(ConnectFrom("127.0.0.1", port));
    }
    Socket fifth = ConnectFrom("127.0.0.1", port);
    EXPECT_TRUE(ClosedByServer(fifth, 10000));
    // Another address is served as usual; the held connections stay open.
    Socket other = ConnectFrom("127.0.0.2", port);
    ASSERT_TRUE(SendAll(other, HttpPost(BuildUpdateQuery("app", "80706"))));
    char reply[64];
    EXPECT_EQ(ReceiveSome(other, reply, sizeof reply), 24);
    EXPECT_FALSE(ClosedByServer(held[0], 50));
    EXPECT_EQ(server.Stop(), 0);
}

TEST_F(HeadlessServerTest, AtTheConnectionBoundTheLongestIdleMakesRoomForANewQuery) {
    ServerProcess server(directory.Path(), {"--max-connections", "6"});
    ASSERT_FALSE(server.FirstLine().empty());
    std::vector<Socket> held;
    for (int i = 0; i < 6; ++i) {
        held.push_back(ConnectFrom("127.0.0.1", port));
        // Accepted in this order before the next one comes.
        ASSERT_FALSE(ClosedByServer(held.back(), 20));
    }
    EXPECT_EQ(Exchange(port, HttpPost(BuildUpdateQuery("app", "80706"))).size(), 24u);
    EXPECT_TRUE(ClosedByServer(held[0], 10000));
    EXPECT_FALSE(ClosedByServer(held[5], 50));
    EXPECT_EQ(server.Stop(), 0);
}

TEST_F(HeadlessServerTest, ManyClientsAtOnceAreAllAnsweredAndLogged) {
    ServerProcess server(directory.Path());
    ASSERT_FALSE(server.FirstLine().empty());
    constexpr int kClients = 8;
    constexpr int kQueriesEach = 25;
    std::vector<std::thread> clients;
    std::vector<int> answered(kClients, 0);
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            for (int q = 0; q < kQueriesEach; ++q) {
                if (Exchange(port, HttpPost(BuildUpdateQuery("shared name", "80706"))).size() == 24) {
                    ++answered[c];
                }
            }
        });
    }
    for (std::thread& client : clients) {
        client.join();
    }
    for (int c = 0; c < kClients; ++c) {
        EXPECT_EQ(answered[c], kQueriesEach);
    }
    // One row for the name, however the queries interleaved; one line per answer.
    EXPECT_EQ(ReadConfigItem(kSoftwareListKey, paths.configFilePath), "shared name□");
    EXPECT_TRUE(WaitFor([&] { return LineCount("shared name") == kClients * kQueriesEach; }));
    EXPECT_EQ(server.Stop(), 0);
}

// ---- pellmar-tool against the running server ------------------------------------------------

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs pellmar-tool with `arguments` (bytes as they are) and collects its output.
ToolRun RunTool(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {PELLMAR_TOOL_PATH};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const PipedChild child = StartPipedChild(std::move(all));
    if (child.pid < 0) {
        return {};
    }
    ToolRun run;
    // Both pipes are drained together, so neither can fill up and stall the tool.
    pollfd pipes[2] = {{child.output, POLLIN, 0}, {child.errors, POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    while (open > 0 && ::poll(pipes, 2, -1) > 0) {
        for (int k = 0; k < 2; ++k) {
            if (pipes[k].fd >= 0 && pipes[k].revents != 0) {
                char buffer[4096];
                ssize_t count = ::read(pipes[k].fd, buffer, sizeof buffer);
                if (count <= 0) {
                    ::close(pipes[k].fd);
                    pipes[k].fd = -1;
                    --open;
                } else {
                    sinks[k]->append(buffer, static_cast<std::size_t>(count));
                }
            }
        }
    }
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The UTF-8 form of a GBK text, as a Linux terminal passes and shows it.
std::string Utf8(std::string_view gbk) {
    return GbkToUtf8(gbk).value_or("?");
}

TEST_F(HeadlessServerTest, QueryCommandPrintsWhatTheServerAnswers) {
    const std::string record = "测试软件□1.8□1□http://127.0.0.1/app.exe□A\r\nB□";
    ASSERT_TRUE(WriteConfigItem("测试软件", record, paths.configFilePath));
    ServerProcess server(directory.Path());
    ASSERT_FALSE(server.FirstLine().empty());
    const std::string portText = std::to_string(port);

    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int exitCode;
        std::string out;
    };
    const Case cases[] = {
        {"a UTF-8 name, UTF-8 output",
         {"query", "--port", portText, Utf8("测试软件")},
         0,
         Utf8(record) + "\n"},
        {"a GBK name, the raw GBK reply",
         {"query", "--address", "http://127.0.0.1", "--port", portText, "--raw", "测试软件"},
         0,
         record + "\n"},
        {"a name without a saved record", {"query", "--port", portText, "other"}, 4, "\n"},
        {"another password: the server closes without a byte",
         {"query", "--port", portText, "--password", "wrong", "a name long enough not to decipher by chance"},
         3,
         ""},
        {"nobody listening", {"query", "--port", std::to_string(FreePort()), "x"}, 3, ""},
        {"no name", {"query", "--port", portText}, 2, ""},
    };
    for (const Case& c : cases) {
        ToolRun run = RunTool(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << ": " << run.err;
        EXPECT_EQ(run.out, c.out) << c.what;
    }
    EXPECT_EQ(server.Stop(), 0);
}

TEST_F(HeadlessServerTest, AdministrationCommandsFollowTheWindowsRules) {
    const std::string dir = directory.Path();
    ServerProcess server(dir);
    ASSERT_FALSE(server.FirstLine().empty());

    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
    };
    const Case cases[] = {
        {{"add", "--dir", dir, Utf8("  测试软件　")}, 0},  // trimmed of ASCII and ideographic spaces
        {{"add", "--dir", dir, Utf8("测试软件")}, 11},     // "软件名称已经存在。"
        {{"add", "--dir", dir, "  "}, 10},                 // "软件名称不能为空。"
        {{"add", "--dir", dir, Utf8("端口号")}, 12},       // a settings key
        {{"add", "--dir", dir, "a=b"}, 12},
        {{"delete", "--dir", dir, "missing"}, 14},
        {{"set", "--dir", dir, "", "--version", "2"}, 10},  // "先选择要设置的软件。"
        {{"set", "--dir", dir, Utf8("测试软件"), "--version", "1.9", "--forced", "1"}, 0},
        {{"set", "--dir", dir, Utf8("测试软件"), "--url", "http://h/a.exe", "--info", "x\ny"}, 0},
        {{"set", "--dir", dir, Utf8("测试软件"), "--version", "1.2.3-beta"}, 15},  // neither reading takes it
        {{"set", "--dir", dir, Utf8("测试软件"), "--version", ""}, 15},
        {{"set", "--dir", dir, Utf8("测试软件"), "--forced", "yes"}, 16},  // would read as 0
        {{"set", "--dir", dir, Utf8("测试软件"), "--forced", "2"}, 16},
        {{"add", "--dir", dir + "/missing", "x"}, 1},
        {{"add", "x"}, 2},
        {{"list", "--dir", dir, "extra"}, 2},
    };
    for (const Case& c : cases) {
        ToolRun run = RunTool(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments[0] << " " << c.arguments.back() << ": " << run.err;
        EXPECT_EQ(run.err.empty(), c.exitCode == 0) << run.err;
    }
    // Fields not given kept what was stored; the information's line break is the record's.
    const std::string record = "测试软件□1.9□1□http://h/a.exe□x\r\ny□";
    EXPECT_EQ(ReadConfigItem("测试软件", paths.configFilePath), record);
    EXPECT_EQ(RunTool({"list", "--dir", dir}).out, Utf8("测试软件") + "\n");
    EXPECT_EQ(RunTool({"show", "--dir", dir, "--raw", "测试软件"}).out,
              "name: 测试软件\nversion: 1.9\nforced: 1\nurl: http://h/a.exe\ninformation: x\r\ny\n");
    // The running server serves what the command saved, to its next query.
    EXPECT_EQ(ReadUpdateReply(Exchange(port, HttpPost(BuildUpdateQuery("测试软件", "80706"))), "80706"),
              record);

    EXPECT_EQ(RunTool({"password", "--dir", dir, "new secret"}).exitCode, 0);
    EXPECT_EQ(RunTool({"password", "--dir", dir}).out, "newsecret\n");
    EXPECT_EQ(RunTool({"port", "--dir", dir, "4 5 6"}).exitCode, 0);
    EXPECT_EQ(ReadConfigItem(kPortKey, paths.configFilePath), "456");
    EXPECT_EQ(RunTool({"delete", "--dir", dir, Utf8("测试软件")}).exitCode, 0);
    EXPECT_EQ(ReadConfigItem(kSoftwareListKey, paths.configFilePath), "");
    EXPECT_EQ(ReadConfigItem("测试软件", paths.configFilePath), "");
    EXPECT_EQ(server.Stop(), 0);
}

TEST_F(HeadlessServerTest, ChangesOfTheCommandsAndTheServerAreAllKept) {
    const std::string dir = directory.Path();
    ServerProcess server(dir);
    ASSERT_FALSE(server.FirstLine().empty());
    constexpr int kEach = 15;
    // The server registers names from queries while the commands add names and save records;
    // each side rewrites the stored list, so without the lock one would drop the other's names.
    std::thread queries([&] {
        for (int k = 0; k < kEach; ++k) {
            Exchange(port, HttpPost(BuildUpdateQuery("query" + std::to_string(k), "80706")));
        }
    });
    std::vector<int> failures;
    for (int k = 0; k < kEach; ++k) {
        const std::string name = "tool" + std::to_string(k);
        if (RunTool({"add", "--dir", dir, name}).exitCode != 0 ||
            RunTool({"set", "--dir", dir, name, "--version", std::to_string(k)}).exitCode != 0) {
            failures.push_back(k);
        }
    }
    queries.join();
    EXPECT_TRUE(failures.empty());

    std::vector<std::string> names = SplitText(ReadConfigItem(kSoftwareListKey, paths.configFilePath), "□");
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected;
    for (int k = 0; k < kEach; ++k) {
        expected.push_back("query" + std::to_string(k));
        expected.push_back("tool" + std::to_string(k));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    // The server's rows follow the file: a name the command added is found, not registered again,
    // and is served with the record the command saved.
    for (int k = 0; k < kEach; ++k) {
        const std::string name = "tool" + std::to_string(k);
        EXPECT_EQ(ReadUpdateReply(Exchange(port, HttpPost(BuildUpdateQuery(name, "80706"))), "80706"),
                  name + "□" + std::to_string(k) + "□□□□");
    }
    EXPECT_EQ(SplitText(ReadConfigItem(kSoftwareListKey, paths.configFilePath), "□").size(), 2u * kEach);
    EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
}  // namespace pellmar
