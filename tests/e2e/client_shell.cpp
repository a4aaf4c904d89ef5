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
        const std::uint16_t port = UnusedPort();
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
    EXPECT_TRUE(Run().ReadFile("Pellmar.exe") == builtBytes.str())
        << "Pellmar.exe differs from the build's updater";

    // The updater runs with exactly the client name and the trimmed URL after its path.
    const std::string expected = WinePath(Run().File("Pellmar.exe")) + " client-shell " + url;
    pid_t updater = -1;
    EXPECT_TRUE(WaitUntil([&] { return (updater = FindProcessWithCommandLine(expected)) > 0; }))
        << "no process runs " << expected;
    if (updater > 0) {
        kill(updater, SIGKILL);
    }
}

TEST_F(ClientShellTest, AnExistingUpdaterIsStartedAndNotRewritten) {
    const std::string recorder = Program("tests/client/client-e2e-recorder.exe");
    ASSERT_FALSE(recorder.empty());
    ASSERT_FALSE(Run().CopyProgram(recorder, "Pellmar.exe").empty());
    const std::optional<std::string> before = Run().ReadFile("Pellmar.exe");

    StartWithRecord("测试软件□1.6□1□ http://h/a b.exe □□");
    std::optional<WinDriver::MessageBox> box = WaitBox();
    ASSERT_TRUE(box);
    EXPECT_TRUE(Driver().Press(box->window, kIdOk));
    EXPECT_EQ(app_.WaitExit(10000), 0);

    ASSERT_TRUE(WaitUntil([&] { return Run().Exists("command-line.txt"); }));
    // The URL holds a space: it is quoted, so that the updater receives it whole.
    EXPECT_TRUE(WaitUntil([&] {
        return Run().ReadFile("command-line.txt") == "client-shell \"http://h/a b.exe\"";
    })) << Run().ReadFile("command-line.txt").value_or("");
    EXPECT_TRUE(Run().ReadFile("Pellmar.exe") == before);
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
    const std::string recorder = Program("tests/client/client-e2e-recorder.exe");
    ASSERT_FALSE(recorder.empty());
    ASSERT_FALSE(Run().CopyProgram(recorder, "Pellmar.exe").empty());

    StartWithRecord("测试软件□1.6□0□http://h/new.exe□a□b□");
    std::string window = WaitMainWindow();
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(Driver().Text(Driver().Control(window, client_ui::kRecordLabel)), "");

    std::optional<WinDriver::MessageBox> box = ClickManualUpdate(window);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->title, kManualQuestionTitle);
    EXPECT_TRUE(Driver().Press(box->window, kIdOk));
    EXPECT_EQ(app_.WaitExit(10000), 0);
    EXPECT_TRUE(WaitUntil([&] {
        return Run().ReadFile("command-line.txt") == "client-shell http://h/new.exe";
    })) << Run().ReadFile("command-line.txt").value_or("");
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

    // The per-user updater as Windows names it, for the driver's process filter.
    std::string PerUserUpdaterWindowsPath() const {
        return "C:\\users\\" + user_->name + "\\AppData\\Local\\Pellmar\\Pellmar.exe";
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

    void ExpectThePerUserUpdaterToAskForRights(const std::string& fileName);

    std::optional<WineUser> user_;
    std::string localAppData_;
};

// The forced update of client-shell saved as `fileName` (UTF-8, as the file system holds it) in
// the folder its user cannot write: the updater goes to the user's own folder, is started asking
// for administrator rights that Wine cannot give, and says so instead of downloading anything.
void ProtectedFolderTest::ExpectThePerUserUpdaterToAskForRights(const std::string& fileName) {
    const std::uint16_t port = UnusedPort();
    client_ = Run().Path() + "/" + fileName + ".exe";
    ASSERT_TRUE(std::filesystem::copy_file(Program("client/client-shell.exe"), client_));
    std::ofstream(Run().Path() + "/" + fileName + ".ini", std::ios::binary)
        << "[配置]\r\n端口号=" << port << "\r\n";
    const std::string url = "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/new.exe";
    server_ = std::make_unique<HeadlessServer>(Run().Path(), port, "测试软件□1.6□1□" + url + "□□");
    ASSERT_TRUE(server_->WaitListening()) << "update-server did not start";
    app_ = WineProcess::Start(client_, {}, Run().Path());
    ASSERT_TRUE(app_.Started());
    const std::optional<std::string> before = ReadUnixFile(client_);
    std::optional<WinDriver::MessageBox> box = WaitBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->title, kQuestionTitle);
    EXPECT_TRUE(Driver().Press(box->window, kIdOk));
    EXPECT_EQ(app_.WaitExit(10000), 0);

    // The updater is written into the user's own folder, not beside the program.
    EXPECT_FALSE(Run().Exists("Pellmar.exe"));
    const std::optional<std::string> written = ReadUnixFile(localAppData_ + "/Pellmar/Pellmar.exe");
    ASSERT_TRUE(written) << "no updater in the per-user folder";
    EXPECT_TRUE(written == ReadUnixFile(Program("updater/Pellmar.exe")))
        << "it differs from the build's updater";

    // It runs from there, started with the request for administrator rights. Wine has none to
    // give, so the program's folder stays closed to it: it says so and downloads nothing.
    std::vector<std::string> window;
    EXPECT_TRUE(WaitUntil([&] {
        window = Driver().Command({"find-window", "*", "*", PerUserUpdaterWindowsPath()});
        return window.size() > 1 && window[0] == "ok";
    })) << "the per-user updater shows no window";
    if (window.size() > 1) {
        const std::vector<std::string> process = Driver().Command({"process", window[1]});
        ASSERT_GE(process.size(), 2u);
        const std::vector<std::string> notice = Driver().Command({"box", process[1], "10000"});
        ASSERT_GE(notice.size(), 4u) << Driver().LastError();
        EXPECT_EQ(notice[3], "软件升级需要管理员权限，软件升级失败。");
    }

    // The old program is untouched and nothing was downloaded beside it or in the user's folder.
    EXPECT_TRUE(ReadUnixFile(client_) == before);
    EXPECT_FALSE(std::filesystem::exists(client_ + ".tmp"));
    EXPECT_FALSE(std::filesystem::exists(localAppData_ + "/Pellmar/" + fileName + ".exe.tmp"));
}

TEST_F(ProtectedFolderTest, UpdaterGoesToThePerUserFolderAndAsksForTheRightsWineCannotGive) {
    ExpectThePerUserUpdaterToAskForRights("client-shell");
}

// A name with characters GBK lacks (Hangul) reaches the updater as "??": the updater learns the
// program's file by that pattern in the folder it was started in, which it would otherwise take
// for a folder without the program, and then target its own folder.
TEST_F(ProtectedFolderTest, APerUserUpdaterFindsAProgramNamedWithCharactersGbkLacks) {
    ExpectThePerUserUpdaterToAskForRights("\xED\x95\x9C\xEA\xB5\xAD");
}

TEST_F(ProtectedFolderTest, WithoutAPlaceForTheUpdaterTheUserIsToldAndGoesOnWithThisVersion) {
    // The per-user folder is closed to the user as well: the updater cannot be started at all.
    ASSERT_TRUE(std::filesystem::create_directories(localAppData_ + "/Pellmar"));
    ASSERT_EQ(chmod((localAppData_ + "/Pellmar").c_str(), 0555), 0);
    StartWithRecord("测试软件□1.6□1□http://127.0.0.1:1/new.exe□□");
    const std::optional<std::string> before = Run().ReadFile("client-shell.exe");
    std::optional<WinDriver::MessageBox> box = WaitBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->title, kQuestionTitle);
    EXPECT_TRUE(Driver().Press(box->window, kIdOk));
    ASSERT_TRUE(Driver().WaitGone(box->window)) << "the question stays";

    // The forced update cannot be installed by this user: the box says why and what to do, and
    // the program does not lock the user out but opens its window.
    std::optional<WinDriver::MessageBox> notice = WaitBox();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "软件更新：");
    EXPECT_EQ(
        notice->text,
        "软件安装在受保护的文件夹中，升级需要管理员权限。\r\n无法以管理员身份运行软件更新工具，软件升级失败。"
        "\r\n请联系管理员安装新版本，现在继续使用当前版本。");
    EXPECT_TRUE(Driver().Press(notice->window, kIdOk));
    const std::string window = WaitMainWindow();
    ASSERT_FALSE(window.empty());
    EXPECT_TRUE(Driver().Close(window));
    EXPECT_EQ(app_.WaitExit(10000), 0);

    EXPECT_TRUE(Run().ReadFile("client-shell.exe") == before);
    EXPECT_FALSE(Run().Exists("Pellmar.exe"));
    EXPECT_FALSE(ReadUnixFile(localAppData_ + "/Pellmar/Pellmar.exe"));
}

}  // namespace
}  // namespace pellmar::e2e
