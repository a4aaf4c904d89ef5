// client-shell.exe under Wine against the headless update-server of this build: the start-up
// check, the main window, the manual update and the hand-off to the updater.

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "client/ClientControlIds.h"
#include "shared/DpiScaling.h"
#include "shared/UpdateQuery.h"
#include "shared/UpdaterSettings.h"
#include "tests/e2e/E2eHarness.h"
#include "tests/support/HeadlessServer.h"
#include "tests/support/LoopbackServer.h"

extern char** environ;

namespace pellmar::e2e {
namespace {

constexpr char kConfigFileName[] = "软件更新服务器端配置文件.ini";
constexpr char kQuestionTitle[] = "软件强制更新";
constexpr char kManualQuestionTitle[] = "软件手动更新";
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

// The headless update-server of this build (tests/support/HeadlessServer.h), run in its own
// directory with one stored record. Stopped when destroyed.
class HeadlessServer {
  public:
    HeadlessServer(const std::string& directory, std::uint16_t port, const std::string& record)
        : server_(WithConfiguration(directory, port, record)) {}

    bool WaitListening() const { return server_.WaitListening(); }

  private:
    // Writes the run folder's configuration: the port, the default password and the record.
    static std::string WithConfiguration(const std::string& directory, std::uint16_t port,
                                         std::string record) {
        for (std::size_t at; (at = record.find("\r\n")) != std::string::npos;) {
            record.replace(at, 2, "※");
        }
        std::ofstream(directory + "/" + GbkToUtf8(kConfigFileName), std::ios::binary)
            << "[配置]\r\n端口号=" << port
            << "\r\n网络传输密码=80706\r\n软件列表=测试软件□\r\n测试软件=" << record << "\r\n";
        return directory;
    }

    testing::HeadlessServer server_;
};

// The process whose command line (arguments joined by spaces) contains `needle`; -1 when none.
pid_t FindProcessWithCommandLine(const std::string& needle) {
    DIR* proc = opendir("/proc");
    pid_t found = -1;
    for (dirent* entry; proc != nullptr && found < 0 && (entry = readdir(proc)) != nullptr;) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0) {
            continue;
        }
        std::ifstream file("/proc/" + std::string(entry->d_name) + "/cmdline", std::ios::binary);
        std::stringstream content;
        content << file.rdbuf();
        std::string line = content.str();
        for (char& c : line) {
            c = c == '\0' ? ' ' : c;
        }
        if (line.find(needle) != std::string::npos) {
            found = static_cast<pid_t>(pid);
        }
    }
    if (proc != nullptr) {
        closedir(proc);
    }
    return found;
}

// The build's updater with `settings` written into its settings block: the updater that
// client-shell writes beside itself. Everything outside the block is the build's, byte for byte.
std::string BuildsUpdaterWith(const std::string& built, const UpdaterSettings& settings) {
    std::string expected = built;
    const std::size_t block = built.find(kUpdaterSettingsMarker);
    if (block == std::string::npos) {
        return {};
    }
    const std::string content = EncodeUpdaterSettings(settings);
    expected.replace(block + kUpdaterSettingsMarkerSize, content.size(), content);
    return expected;
}

// The main window's controls as designed, at 96 DPI.
constexpr PlacedControl kDesignedControls[] = {{client_ui::kIntroLabel, {112, 24, 248, 56}},
                                               {client_ui::kRecordLabel, {24, 104, 336, 216}},
                                               {client_ui::kManualUpdateButton, {384, 144, 104, 48}}};

class ClientShellTest : public E2eTest {
  protected:
    // Copies client-shell.exe into the run directory with a profile that points it at `port`.
    bool PrepareClient(std::uint16_t port) {
        client_ = Run().CopyProgram(Program("client/client-shell.exe"));
        return !client_.empty() &&
               Run().WriteFile("client-shell.ini", "[配置]\r\n端口号=" + std::to_string(port) + "\r\n");
    }

    // Starts the server with `record` and the client against it.
    void StartWithRecord(const std::string& record) {
        const std::uint16_t port = serverPort_ = UnusedPort();
        ASSERT_TRUE(PrepareClient(port));
        server_ = std::make_unique<HeadlessServer>(Run().Path(), port, record);
        ASSERT_TRUE(server_->WaitListening()) << "update-server did not start";
        app_ = WineProcess::Start(client_, {}, Run().Path());
        ASSERT_TRUE(app_.Started());
    }

    std::string WaitMainWindow() { return Driver().WaitWindow(client_ui::kClientWindowClass, "*", client_); }

    // The forced or manual question box, waited for.
    std::optional<WinDriver::MessageBox> WaitBox() {
        if (Driver().WaitWindow("#32770", "*", client_).empty()) {
            return std::nullopt;
        }
        return Driver().WaitMessageBox(client_);
    }

    // Clicks 按钮1 of `window` and waits for the box it opens.
    std::optional<WinDriver::MessageBox> ClickManualUpdate(const std::string& window) {
        if (!Driver().PostClick(Driver().Control(window, client_ui::kManualUpdateButton))) {
            return std::nullopt;
        }
        return WaitBox();
    }

    // Clicks 按钮1 of `window`, expects the box "软件更新：" saying `text`, and closes it.
    void ExpectManualUpdateSays(const std::string& window, std::string_view text) {
        const std::optional<WinDriver::MessageBox> box = ClickManualUpdate(window);
        ASSERT_TRUE(box) << Driver().LastError();
        EXPECT_EQ(box->title, "软件更新：");
        EXPECT_EQ(box->text, text);
        EXPECT_TRUE(Driver().Press(box->window, kIdOk));
    }

    std::string client_;
    std::unique_ptr<HeadlessServer> server_;
    std::uint16_t serverPort_ = 0;
    WineProcess app_;
};

TEST_F(ClientShellTest, RecordThatIsNotNewerOpensTheWindowWithFiveLines) {
    StartWithRecord("测试软件□1.5□1□http://127.0.0.1:1/new.exe□第一行\r\n第二行□");
    std::string window = WaitMainWindow();
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(Driver().Text(Driver().Control(window, client_ui::kIntroLabel)),
              "这里是你的软件主界面\r\n不需要更新则直接进入这里。");
    EXPECT_EQ(Driver().Text(Driver().Control(window, client_ui::kRecordLabel)),
              "软件名称：测试软件\r\n\r\n软件更新版本：1.5\r\n\r\n软件强制更新：1\r\n\r\n"
              "软件更新地址：http://127.0.0.1:1/new.exe\r\n\r\n软件其它信息：第一行\r\n第二行\r\n\r\n");

    // The window as designed: no title, its size, and each control's place and size, scaled at
    // another DPI than 96.
    const int dpi = ExpectedDpi();
    EXPECT_EQ(Driver().Text(window), "");
    std::optional<WinDriver::Rect> frame = Driver().WindowRect(window);
    ASSERT_TRUE(frame);
    if (dpi == kBaseDpi) {
        EXPECT_EQ(frame->width, 520);
        EXPECT_EQ(frame->height, 374);
    } else {
        // Wide and high enough for the button and the record at their scaled places.
        EXPECT_GE(frame->width, ScaleForDpi(488 + 16, dpi));
        EXPECT_GE(frame->height, ScaleForDpi(320 + 16, dpi));
    }
    ExpectControlsPlacedFor(Driver(), window, kDesignedControls, dpi);
    EXPECT_TRUE(SaveScreenshot(*frame, Run(), "client-shell-window.png"));

    // The manual update finds nothing newer.
    ExpectManualUpdateSays(window, "当前软件已经是最新版。");

    EXPECT_TRUE(Driver().Close(window));
    EXPECT_EQ(app_.WaitExit(10000), 0);
    EXPECT_FALSE(Run().Exists("Pellmar.exe"));
}

// Moved to a screen of another DPI, the window takes the size that Windows suggests and lays out
// its controls for that DPI.
TEST_F(ClientShellTest, MovedToAScreenOfAnotherDpiTheWindowIsLaidOutForIt) {
    StartWithRecord("测试软件□1.5□0□http://127.0.0.1:1/new.exe□□");
    std::string window = WaitMainWindow();
    ASSERT_FALSE(window.empty());
    const int other = ExpectedDpi() == 144 ? 96 : 144;
    const std::optional<WinDriver::Rect> before = Driver().WindowRect(window);
    ASSERT_TRUE(before);
    const WinDriver::Rect suggested{before->left, before->top, before->width * other / ExpectedDpi(),
                                    before->height * other / ExpectedDpi()};
    ASSERT_TRUE(Driver().DpiChanged(window, other, suggested)) << Driver().LastError();
    EXPECT_TRUE(WaitUntil([&] { return Driver().WindowRect(window)->width == suggested.width; }, 5000))
        << Driver().WindowRect(window)->width;
    ExpectControlsPlacedFor(Driver(), window, kDesignedControls, other);
    EXPECT_TRUE(Driver().Close(window));
    EXPECT_EQ(app_.WaitExit(10000), 0);
}

TEST_F(ClientShellTest, CancelOfTheForcedQuestionEndsWithoutUpdater) {
    StartWithRecord("测试软件□1.6□1□http://127.0.0.1:1/new.exe□□");
    std::optional<WinDriver::MessageBox> box = WaitBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->title, kQuestionTitle);
    EXPECT_TRUE(Driver().Press(box->window, kIdCancel));
    EXPECT_EQ(app_.WaitExit(10000), 0);
    EXPECT_FALSE(Run().Exists("Pellmar.exe"));
    EXPECT_TRUE(Driver().FindWindow(client_ui::kClientWindowClass, "*", client_).empty());
}

TEST_F(ClientShellTest, OkWritesTheBuildsUpdaterAndStartsItWithNameAndTrimmedUrl) {
    const std::string url = "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/new.exe";
    StartWithRecord("测试软件□1.6□1□  " + url + "　□□");
    std::optional<WinDriver::MessageBox> box = WaitBox();
    ASSERT_TRUE(box);
    EXPECT_TRUE(Driver().Press(box->window, kIdOk));
    EXPECT_EQ(app_.WaitExit(10000), 0);

    std::ifstream built(Program("updater/Pellmar.exe"), std::ios::binary);
    std::stringstream builtBytes;
    builtBytes << built.rdbuf();
    ASSERT_TRUE(Run().Exists("Pellmar.exe"));
    EXPECT_TRUE(Run().ReadFile("Pellmar.exe") ==
                BuildsUpdaterWith(builtBytes.str(),
                                  {"", "http://127.0.0.1", std::to_string(serverPort_), "80706", "测试软件"}))
        << "Pellmar.exe is not the build's updater with the program's settings";

    // The updater runs with exactly the client name and the trimmed URL after its path.
    const std::string expected = WinePath(Run().File("Pellmar.exe")) + " client-shell " + url;
    pid_t updater = -1;
    EXPECT_TRUE(WaitUntil([&] { return (updater = FindProcessWithCommandLine(expected)) > 0; }))
        << "no process runs " << expected;
    if (updater > 0) {
        kill(updater, SIGKILL);
    }
}

// An updater beside the program that is not the carried one (left empty by a power loss during
// its first write, or an older release) is rewritten, and the update goes on with the new one.
TEST_F(ClientShellTest, AnEmptyOrOldUpdaterIsRewrittenAndStarted) {
    const std::string recorder = Program("tests/client/client-e2e-recorder.exe");
    ASSERT_FALSE(recorder.empty());
    std::ifstream built(Program("updater/Pellmar.exe"), std::ios::binary);
    std::stringstream builtBytes;
    builtBytes << built.rdbuf();
    for (const bool empty : {true, false}) {
        SCOPED_TRACE(empty ? "an empty updater" : "another program");
        std::filesystem::remove(Run().File("Pellmar.exe"));
        if (empty) {
            ASSERT_TRUE(Run().WriteFile("Pellmar.exe", ""));
        } else {
            ASSERT_FALSE(Run().CopyProgram(recorder, "Pellmar.exe").empty());
        }
        const std::string url = "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/new.exe";
        StartWithRecord("测试软件□1.6□1□" + url + "□□");
        std::optional<WinDriver::MessageBox> box = WaitBox();
        ASSERT_TRUE(box);
        EXPECT_TRUE(Driver().Press(box->window, kIdOk));
        EXPECT_EQ(app_.WaitExit(10000), 0);

        EXPECT_TRUE(Run().ReadFile("Pellmar.exe") ==
                    BuildsUpdaterWith(builtBytes.str(), {"", "http://127.0.0.1", std::to_string(serverPort_),
                                                         "80706", "测试软件"}));
        EXPECT_FALSE(Run().Exists("Pellmar.exe.new"));
        EXPECT_FALSE(Run().Exists("command-line.txt")) << "the old file was started";
        const std::string expected = WinePath(Run().File("Pellmar.exe")) + " client-shell " + url;
        pid_t updater = -1;
        EXPECT_TRUE(WaitUntil([&] { return (updater = FindProcessWithCommandLine(expected)) > 0; }))
            << "no process runs " << expected;
        if (updater > 0) {
            kill(updater, SIGKILL);
            EXPECT_TRUE(WaitUntil([&] { return FindProcessWithCommandLine(expected) <= 0; }));
        }
    }
}

// client-shell's failure log in the tests' Wine prefix: %LOCALAPPDATA%\Pellmar\client-shell.log.
std::string ClientShellLogPath() {
    const char* prefix = std::getenv("WINEPREFIX");
    const passwd* user = getpwuid(getuid());
    return std::string(prefix ? prefix : "") + "/drive_c/users/" + (user ? user->pw_name : "") +
           "/AppData/Local/Pellmar/client-shell.log";
}

std::string ReadWholeUnixFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

TEST_F(ClientShellTest, WithoutServerTheWindowOpensWithAnEmptyRecord) {
    const std::uint16_t port = UnusedPort();
    ASSERT_TRUE(PrepareClient(port));
    const std::string logBefore = ReadWholeUnixFile(ClientShellLogPath());
    app_ = WineProcess::Start(client_, {}, Run().Path());
    std::string window = WaitMainWindow();
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(Driver().Text(Driver().Control(window, client_ui::kRecordLabel)), "");
    EXPECT_EQ(Driver().Text(Driver().Control(window, client_ui::kManualUpdateButton)), "手动升级软件");

    // No record: the manual update says that the server could not be reached, never that the
    // software is the latest, and never fails.
    ExpectManualUpdateSays(window, "无法连接更新服务器，请稍后再试。");
    EXPECT_TRUE(Driver().Close(window));
    EXPECT_EQ(app_.WaitExit(10000), 0);

    // The failed query is one line of the program's failure log, with the system's reason.
    const std::string log = ReadWholeUnixFile(ClientShellLogPath());
    ASSERT_GT(log.size(), logBefore.size()) << ClientShellLogPath();
    const std::string added = log.substr(logBefore.size());
    EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << added;
    EXPECT_NE(added.find("update query to http://127.0.0.1:" + std::to_string(port) + ": "),
              std::string::npos)
        << added;
    EXPECT_NE(added.find("error "), std::string::npos) << added;
}

// A server that accepts connections (the system completes them) and never answers.
class SilentServer {
  public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(fd_, 16) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~SilentServer() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    std::uint16_t Port() const { return port_; }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

TEST_F(ClientShellTest, ASilentServerDelaysTheWindowOnlyUntilTheCheckGivesUp) {
    SilentServer silent;
    ASSERT_NE(silent.Port(), 0);
    ASSERT_TRUE(PrepareClient(silent.Port()));  // the check's default time-out: 5 s
    app_ = WineProcess::Start(client_, {}, Run().Path());
    const std::string window = Driver().WaitWindow(client_ui::kClientWindowClass, "*", client_, 30000);
    ASSERT_FALSE(window.empty()) << Driver().LastError();
    EXPECT_EQ(Driver().Text(Driver().Control(window, client_ui::kRecordLabel)), "");

    ExpectManualUpdateSays(window, "无法连接更新服务器，请稍后再试。");
    EXPECT_TRUE(Driver().Close(window));
    EXPECT_EQ(app_.WaitExit(10000), 0);
}

// The profile's 检查超时秒数 reaches the check: a server that answers after 3 s is heard with the
// default of 5 s, but not when the profile allows 1 s.
TEST_F(ClientShellTest, TheCheckGivesUpAfterTheSecondsOfItsProfile) {
    testing::LoopbackServer slow([](testing::LoopbackConnection& connection) {
        connection.ReadRequest();
        for (int waited = 0; waited < 3000; waited += 10) {
            if (connection.Stopping()) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        connection.Send(BuildUpdateReply("测试软件□1.4□0□http://h/new.exe□info□", "80706"));
        connection.CloseOrderly();
    });
    client_ = Run().CopyProgram(Program("client/client-shell.exe"));
    ASSERT_FALSE(client_.empty());
    ASSERT_TRUE(Run().WriteFile(
        "client-shell.ini", "[配置]\r\n端口号=" + std::to_string(slow.Port()) + "\r\n检查超时秒数=1\r\n"));
    app_ = WineProcess::Start(client_, {}, Run().Path());
    const std::string window = WaitMainWindow();
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(Driver().Text(Driver().Control(window, client_ui::kRecordLabel)), "");
    EXPECT_TRUE(Driver().Close(window));
    EXPECT_EQ(app_.WaitExit(10000), 0);
}

// A URL longer than the record's buffer is refused, never offered cut: the window shows no
// record and the button says why, and nothing is handed over.
TEST_F(ClientShellTest, AUrlLongerThanTheRecordHoldsIsNotOfferedCut) {
    StartWithRecord("测试软件□1.6□0□http://h/" + std::string(3000, 'a') + ".exe□info□");
    const std::string window = WaitMainWindow();
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(Driver().Text(Driver().Control(window, client_ui::kRecordLabel)), "");

    ExpectManualUpdateSays(window, "服务器发来的软件更新信息过长，无法接收。");
    EXPECT_TRUE(Driver().Close(window));
    EXPECT_EQ(app_.WaitExit(10000), 0);
    EXPECT_FALSE(Run().Exists("Pellmar.exe"));
}

TEST_F(ClientShellTest, SeparatorInOtherInformationEmptiesTheRecordButTheButtonWorks) {
    const std::string url = "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/new.exe";
    StartWithRecord("测试软件□1.6□0□" + url + "□a□b□");
    std::string window = WaitMainWindow();
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(Driver().Text(Driver().Control(window, client_ui::kRecordLabel)), "");

    std::optional<WinDriver::MessageBox> box = ClickManualUpdate(window);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->title, kManualQuestionTitle);
    EXPECT_TRUE(Driver().Press(box->window, kIdOk));
    EXPECT_EQ(app_.WaitExit(10000), 0);
    const std::string expected = WinePath(Run().File("Pellmar.exe")) + " client-shell " + url;
    pid_t updater = -1;
    EXPECT_TRUE(WaitUntil([&] { return (updater = FindProcessWithCommandLine(expected)) > 0; }))
        << "no process runs " << expected;
    if (updater > 0) {
        kill(updater, SIGKILL);
    }
}

// client-shell installed in a folder that the user running it cannot write, as under "Program
// Files": the programs run as a user without privileges, in a Wine prefix of its own, from a run
// directory that root owns.
class ProtectedFolderTest : public ClientShellTest {
  protected:
    void SetUp() override {
        ClientShellTest::SetUp();
        if (IsSkipped() || HasFailure()) {
            return;
        }
        std::string why;
        user_ = PrepareUnprivilegedWineUser(&why);
        if (!user_) {
            GTEST_SKIP() << why;
        }
        // Readable and enterable by the user, writable by root only.
        ASSERT_EQ(chmod(Run().Path().c_str(), 0755), 0);
        localAppData_ = user_->prefix + "/drive_c/users/" + user_->name + "/AppData/Local";
        std::filesystem::remove_all(localAppData_ + "/Pellmar");
        RunWineAs(user_);
    }
    void TearDown() override {
        RunWineAs(std::nullopt);
        if (user_) {
            std::error_code ignored;
            std::filesystem::remove_all(localAppData_ + "/Pellmar", ignored);
        }
        ClientShellTest::TearDown();
    }

    std::optional<std::string> ReadUnixFile(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            return std::nullopt;
        }
        std::stringstream bytes;
        bytes << file.rdbuf();
        return bytes.str();
    }

    void ExpectTheProgramItselfToAskForRights(const std::string& fileName);

    std::optional<WineUser> user_;
    std::string localAppData_;
};

// The forced update of client-shell saved as `fileName` (UTF-8, as the file system holds it) in
// the folder its user cannot write. The user has planted a program of its own where an earlier
// release put the updater, in the user's own folder: it is never started. The program's own file
// is started again, asking for administrator rights, which Wine does not give (it runs the
// program as the same user); that process asks the server itself, finds the program's folder
// closed and says so; nothing is written or downloaded anywhere.
void ProtectedFolderTest::ExpectTheProgramItselfToAskForRights(const std::string& fileName) {
    const std::string planted = localAppData_ + "/Pellmar/Pellmar.exe";
    ASSERT_TRUE(std::filesystem::create_directories(localAppData_ + "/Pellmar"));
    ASSERT_TRUE(std::filesystem::copy_file(Program("tests/client/client-e2e-recorder.exe"), planted));
    ASSERT_EQ(chown((localAppData_ + "/Pellmar").c_str(), user_->uid, user_->gid), 0);
    ASSERT_EQ(chown(planted.c_str(), user_->uid, user_->gid), 0);

    const std::uint16_t port = UnusedPort();
    client_ = Run().Path() + "/" + fileName + ".exe";
    ASSERT_TRUE(std::filesystem::copy_file(Program("client/client-shell.exe"), client_));
    std::ofstream(Run().Path() + "/" + fileName + ".ini", std::ios::binary)
        << "[配置]\r\n端口号=" << port << "\r\n";
    const std::string url = "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/new.exe";
    server_ = std::make_unique<HeadlessServer>(Run().Path(), port, "测试软件□1.6□1□" + url + "□□");
    ASSERT_TRUE(server_->WaitListening()) << "update-server did not start";
    const std::optional<std::string> before = ReadUnixFile(client_);
    const std::string loginRecords = Run().Path() + "/" + GbkToUtf8("软件登录记录/测试软件.txt");
    app_ = WineProcess::Start(client_, {}, Run().Path());
    ASSERT_TRUE(app_.Started());
    std::optional<WinDriver::MessageBox> box = WaitBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->title, kQuestionTitle);
    const std::string recordsBefore = ReadUnixFile(loginRecords).value_or("");
    const auto queries = std::count(recordsBefore.begin(), recordsBefore.end(), '\n');
    EXPECT_TRUE(Driver().Press(box->window, kIdOk));
    EXPECT_EQ(app_.WaitExit(10000), 0);

    // The program's own file, started for the update, asked the server itself and says that the
    // rights were not given.
    std::optional<WinDriver::MessageBox> notice = WaitBox();
    ASSERT_TRUE(notice) << "the program was not started again for the update";
    EXPECT_EQ(notice->title, "软件更新：");
    EXPECT_EQ(notice->text, "软件升级需要管理员权限，软件升级失败。");
    const std::string records = ReadUnixFile(loginRecords).value_or("");
    EXPECT_EQ(std::count(records.begin(), records.end(), '\n'), queries + 1)
        << "the program started for the update did not ask the server itself";
    EXPECT_TRUE(Driver().Press(notice->window, kIdOk));
    EXPECT_TRUE(WaitUntil([&] { return Driver().FindWindow("*", "*", client_).empty(); }, 15000));

    // Nothing the user wrote ran, and nothing was written or downloaded.
    EXPECT_FALSE(std::filesystem::exists(localAppData_ + "/Pellmar/command-line.txt"))
        << "the program planted in the user's folder was started";
    EXPECT_TRUE(ReadUnixFile(client_) == before);
    EXPECT_FALSE(Run().Exists("Pellmar.exe"));
    EXPECT_FALSE(std::filesystem::exists(client_ + ".tmp"));
}

TEST_F(ProtectedFolderTest, APlantedUpdaterNeverRunsAndTheProgramItselfAsksForTheRights) {
    ExpectTheProgramItselfToAskForRights("client-shell");
}

// A name with characters GBK lacks (Hangul): the program started again for the update is its
// own file, found by its own name.
TEST_F(ProtectedFolderTest, AProgramNamedWithCharactersGbkLacksAsksForTheRightsItself) {
    ExpectTheProgramItselfToAskForRights("\xED\x95\x9C\xEA\xB5\xAD");
}

}  // namespace
}  // namespace pellmar::e2e
