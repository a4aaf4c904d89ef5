// The updater under Wine: the whole update from client-shell 1.5 to 1.6, the argument messages
// and the failures that must leave the old program untouched.

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/ClientControlIds.h"
#include "shared/DpiScaling.h"
#include "shared/KeyText.h"
#include "shared/UpdateSignature.h"
#include "tests/e2e/E2eHarness.h"
#include "tests/e2e/HeadlessServer.h"
#include "tests/support/HostileServers.h"
#include "tests/support/TestHttpServer.h"
#include "updater/UpdaterControlIds.h"

namespace pellmar::e2e {
namespace {

using pellmar::testing::AnswerAndClose;
using pellmar::testing::FileServer;
using pellmar::testing::HttpReply;
using pellmar::testing::LoopbackServer;
using pellmar::testing::OneAfterAnother;
using pellmar::testing::ServerBehaviour;
using pellmar::testing::TestHttpServer;

constexpr int kIdOk = 1;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> DirectoryNames(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(path.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        ::closedir(dir);
    }
    return names;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

class UpdaterTest : public E2eTest {
  protected:
    // `plantedUpdater`: the bytes of a Pellmar.exe already beside the client before it starts.
    void UpdateTheClient(const std::string& folder, const std::string& fileName, const std::string& shownName,
                         const std::string& downloadPath,
                         const std::optional<std::string>& plantedUpdater = std::nullopt);

    // Waits for the first window of the program (a box counts), then for its message box.
    std::optional<WinDriver::MessageBox> WaitBoxOf(const std::string& program) {
        WaitUntil([&] { return !Driver().FindWindow("*", "*", program).empty(); }, 15000);
        return Driver().WaitMessageBox(program, 15000);
    }

    // Runs Pellmar with `args` in the run directory and expects the box `text` and exit code 0.
    void ExpectBoxAndExit(const std::vector<std::string>& args, const std::string& text) {
        const std::string exe = Run().CopyProgram(Program("updater/Pellmar.exe"));
        ASSERT_FALSE(exe.empty());
        WineProcess updater = WineProcess::Start(exe, args, Run().Path());
        ASSERT_TRUE(updater.Started());
        const std::optional<WinDriver::MessageBox> box = WaitBoxOf(exe);
        ASSERT_TRUE(box) << Driver().LastError();
        EXPECT_EQ(box->text, text);
        EXPECT_EQ(box->title, "提示信息：");
        // The box closes by itself after two seconds; the program then ends with code 0.
        EXPECT_EQ(updater.WaitExit(20000), 0);
    }
};

TEST_F(UpdaterTest, WithoutArgumentsItSaysItCannotRunAlone) {
    ExpectBoxAndExit({}, "软件更新工具不能单独运行。");
}

TEST_F(UpdaterTest, WithOneArgumentItSaysInformationIsMissing) {
    ExpectBoxAndExit({"client-shell"}, "缺少重要更新信息，软件更新失败。");
}

TEST_F(UpdaterTest, AnUnreachableAddressLeavesTheOldProgram) {
    ASSERT_TRUE(Run().WriteFile("app.exe", "old program"));
    ASSERT_TRUE(Run().WriteFile("app.exe.tmp", "partial"));
    ExpectBoxAndExit({"app", pellmar::testing::UnreachableUrl()}, "下载文件出错，软件升级失败。");
    EXPECT_EQ(Run().ReadFile("app.exe"), "old program");
    EXPECT_EQ(Run().ReadFile("app.exe.tmp"), "partial");
}

TEST_F(UpdaterTest, AMissingFileOnTheServerLeavesTheOldProgram) {
    TestHttpServer web("never served");
    ServerBehaviour missing;
    missing.forcedStatus = 404;
    web.SetBehaviour(missing);
    ASSERT_TRUE(Run().WriteFile("app.exe", "old program"));
    ExpectBoxAndExit({"app", web.Url()}, "下载文件出错，软件升级失败。");
    EXPECT_EQ(Run().ReadFile("app.exe"), "old program");
    EXPECT_FALSE(Run().Exists("app.exe.tmp"));
}

TEST_F(UpdaterTest, ADownloadThatDoesNotMatchItsDigestIsNotInstalled) {
    TestHttpServer web("a program that is not the one published");
    ASSERT_TRUE(Run().WriteFile("app.exe", "old program"));
    // The digest the author published (of other bytes than the server sends).
    const std::string url = web.Url() + "#sha256=" + std::string(64, '7');
    ExpectBoxAndExit({"app", url}, "文件校验出错，软件升级失败。");
    EXPECT_EQ(Run().ReadFile("app.exe"), "old program");
    EXPECT_FALSE(Run().Exists("app.exe.tmp"));
    // The fragment stays on this side.
    ASSERT_FALSE(web.Requests().empty());
    EXPECT_EQ(web.Requests()[0].rfind("GET /app.exe HTTP/1.1\r\n", 0), 0u) << web.Requests()[0];
}

TEST_F(UpdaterTest, AnInterruptedDownloadIsContinuedThroughWinInet) {
    const std::string updaterPath = Program("updater/Pellmar.exe");
    ASSERT_FALSE(updaterPath.empty());
    const std::string body = ReadAll(updaterPath);  // any program will do as the new file
    TestHttpServer web(body);
    const std::string exe = Run().CopyProgram(updaterPath);
    ASSERT_TRUE(Run().WriteFile("app.exe", "old program"));
    ASSERT_TRUE(Run().WriteFile("app.exe.tmp", body.substr(0, 100000)));
    // The record of the earlier run: the length of the file its first part came from.
    ASSERT_TRUE(Run().WriteFile("app.exe.tmp.info", "length=" + std::to_string(body.size()) + "\r\n"));
    WineProcess updater = WineProcess::Start(exe, {"app", web.Url()}, Run().Path());
    ASSERT_TRUE(updater.Started());
    EXPECT_EQ(updater.WaitExit(30000), 0);
    EXPECT_TRUE(Run().ReadFile("app.exe") == body);
    EXPECT_FALSE(Run().Exists("app.exe.tmp"));
    EXPECT_FALSE(Run().Exists("app.exe.tmp.info"));
    ASSERT_EQ(web.Requests().size(), 1u);
    // WinINet passes the range on in its own spelling ("Range: bytes=100000-").
    EXPECT_NE(web.Requests()[0].find("bytes=100000-\r\n"), std::string::npos) << web.Requests()[0];
    // The new program started (here the updater itself, without arguments) shows its box,
    // which closes by itself.
    const std::optional<WinDriver::MessageBox> box = WaitBoxOf(Run().File("app.exe"));
    ASSERT_TRUE(box) << Driver().LastError();
    EXPECT_EQ(box->text, "软件更新工具不能单独运行。");
    EXPECT_TRUE(Driver().WaitGone(box->window, 15000));
}

TEST_F(UpdaterTest, ClosingTheWindowKeepsThePartForTheNextRun) {
    const std::string body(4000000, 'n');
    TestHttpServer web(body);
    ServerBehaviour slow;
    slow.bytesPerSecond = 400000;
    web.SetBehaviour(slow);
    const std::string exe = Run().CopyProgram(Program("updater/Pellmar.exe"));
    ASSERT_FALSE(exe.empty());
    ASSERT_TRUE(Run().WriteFile("app.exe", "old program"));
    WineProcess updater = WineProcess::Start(exe, {"app", web.Url()}, Run().Path());
    const std::string window = Driver().WaitWindow(kUpdaterWindowClass, " 软件升级", exe, 20000);
    ASSERT_FALSE(window.empty()) << Driver().LastError();
    const std::string status = Driver().Control(window, kUpdaterStatusLabelId);
    ASSERT_TRUE(WaitUntil([&] { return Driver().Text(status).rfind("文件大小：3.81 MB", 0) == 0; }, 15000))
        << Driver().Text(status);
    ASSERT_TRUE(Driver().Close(window));
    EXPECT_EQ(updater.WaitExit(20000), 0);
    EXPECT_EQ(Run().ReadFile("app.exe"), "old program");
    const std::optional<std::string> part = Run().ReadFile("app.exe.tmp");
    ASSERT_TRUE(part);
    EXPECT_GT(part->size(), 0u);
    EXPECT_LT(part->size(), body.size());
}

// The first run stopped after a part of one release; before the second, the web server received
// the next release of the same size under the same address, and it ignores If-Range, as a
// careless server does: its 206 carries the new release's tag, so the updater fetches the whole
// file instead of joining the old part to the new rest.
TEST_F(UpdaterTest, AContinuedDownloadOfAChangedFileInstallsTheNewFileWhole) {
    const std::string updaterPath = Program("updater/Pellmar.exe");
    ASSERT_FALSE(updaterPath.empty());
    const std::string newRelease = ReadAll(updaterPath);  // a program that shows itself when started
    std::string oldRelease = newRelease;
    for (char& c : oldRelease) {
        c = static_cast<char>(c ^ 0x5A);
    }
    const std::size_t part = 100000;
    const std::string length = "Content-Length: " + std::to_string(newRelease.size()) + "\r\n";
    LoopbackServer web(OneAfterAnother(
        {AnswerAndClose(HttpReply("200 OK", "ETag: \"v1\"\r\n" + length, oldRelease.substr(0, part))),
         FileServer(newRelease, "ETag: \"v2\"\r\n")}));
    ASSERT_TRUE(Run().WriteFile("app.exe", "old program"));

    ExpectBoxAndExit({"app", web.Url("/app.exe")}, "下载文件出错，软件升级失败。");
    EXPECT_TRUE(Run().ReadFile("app.exe.tmp") == oldRelease.substr(0, part));
    EXPECT_EQ(Run().ReadFile("app.exe.tmp.info"),
              "length=" + std::to_string(newRelease.size()) + "\r\netag=\"v1\"\r\n");

    WineProcess updater =
        WineProcess::Start(Run().File("Pellmar.exe"), {"app", web.Url("/app.exe")}, Run().Path());
    ASSERT_TRUE(updater.Started());
    EXPECT_EQ(updater.WaitExit(30000), 0);
    EXPECT_TRUE(Run().ReadFile("app.exe") == newRelease);
    EXPECT_FALSE(Run().Exists("app.exe.tmp"));
    EXPECT_FALSE(Run().Exists("app.exe.tmp.info"));
    const std::vector<pellmar::testing::ReceivedRequest> requests = web.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_NE(requests[1].bytes.find("bytes=100000-\r\n"), std::string::npos) << requests[1].bytes;
    EXPECT_NE(requests[1].bytes.find("If-Range: \"v1\"\r\n"), std::string::npos) << requests[1].bytes;
    EXPECT_EQ(requests[2].bytes.find("Range"), std::string::npos) << requests[2].bytes;
    // The new program started (here the updater itself, without arguments) shows its box,
    // which closes by itself.
    const std::optional<WinDriver::MessageBox> box = WaitBoxOf(Run().File("app.exe"));
    ASSERT_TRUE(box) << Driver().LastError();
    EXPECT_EQ(box->text, "软件更新工具不能单独运行。");
    EXPECT_TRUE(Driver().WaitGone(box->window, 15000));
}

// The "已下载：" figure of the updater's status text; -1 when there is none.
// The text with every "%XX" replaced by the byte it stands for.
std::string PercentDecoded(const std::string& text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            decoded += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

double DownloadedMegabytes(const std::string& status) {
    const std::string marker = "已下载：";
    const std::size_t pos = status.find(marker);
    return pos == std::string::npos ? -1.0 : std::strtod(status.c_str() + pos + marker.size(), nullptr);
}

// The whole update from client-shell 1.5 to 1.6: the client, copied into `folder` of the run
// directory (GBK, "" for the run directory itself) as `fileName` (UTF-8, as the file system
// holds it; the updater shows it as `shownName`), asks the headless server, which knows the
// application "测试软件" only; the forced update is offered, and after OK the updater downloads
// `downloadPath` and puts the new program in place, which starts and opens its window.
void UpdaterTest::UpdateTheClient(const std::string& folder, const std::string& fileName,
                                  const std::string& shownName, const std::string& downloadPath,
                                  const std::optional<std::string>& plantedUpdater) {
    RunDir& run = Run();
    WinDriver& driver = Driver();
    const std::string oldClient = Program("client/client-shell.exe");
    const std::string newClientPath = Program("client/client-shell-1.6.exe");
    ASSERT_FALSE(oldClient.empty());
    ASSERT_FALSE(newClientPath.empty());
    const std::string newClient = ReadAll(newClientPath);

    // The web server sends the new program slowly enough to watch the download window.
    TestHttpServer web(newClient);
    ServerBehaviour slow;
    slow.bytesPerSecond = newClient.size() / 3;
    web.SetBehaviour(slow);

    RunDir serverDir;
    const std::uint16_t port = UnusedPort();
    HeadlessServer server(serverDir, port, web.Url(downloadPath));
    ASSERT_TRUE(server.Listening());

    const std::string prefix = folder.empty() ? std::string() : folder + "/";
    if (!folder.empty()) {
        ASSERT_TRUE(std::filesystem::create_directory(run.File(folder)));
    }
    const std::string directory = run.File(folder);
    const std::string exe = directory + "/" + fileName + ".exe";
    ASSERT_TRUE(std::filesystem::copy_file(oldClient, exe));
    std::ofstream(directory + "/" + fileName + ".ini", std::ios::binary)
        << "[配置]\r\n服务器地址=http://127.0.0.1\r\n端口号=" << port << "\r\n网络传输密码=80706\r\n";
    if (plantedUpdater) {
        ASSERT_TRUE(run.WriteFile(prefix + "Pellmar.exe", *plantedUpdater));
    }
    WineProcess client = WineProcess::Start(exe, {}, directory);
    ASSERT_TRUE(client.Started());

    // The forced update asks first; OK hands over to the updater and ends the client. The query
    // carried the application's name: the server answered it and recorded it under that name.
    const std::optional<WinDriver::MessageBox> question = WaitBoxOf(exe);
    ASSERT_TRUE(question) << driver.LastError();
    EXPECT_TRUE(serverDir.Exists("软件登录记录/测试软件.txt"));
    ASSERT_TRUE(driver.Press(question->window, kIdOk));
    EXPECT_EQ(client.WaitExit(20000), 0);

    // The updater's window while it downloads.
    const std::string updater =
        driver.WaitWindow(kUpdaterWindowClass, " 软件升级", run.File(prefix + "Pellmar.exe"), 20000);
    ASSERT_FALSE(updater.empty()) << driver.LastError();
    EXPECT_EQ(driver.Text(driver.Control(updater, kUpdaterNameLabelId)), shownName + "  软件更新中...");
    const std::string status = driver.Control(updater, kUpdaterStatusLabelId);
    // Shown once a good part has arrived, when the speed is a fair average. The part is a share
    // of the file, whose size depends on the build type.
    const double partMegabytes = 0.4 * static_cast<double>(newClient.size()) / 1048576.0;
    EXPECT_TRUE(WaitUntil([&] { return DownloadedMegabytes(driver.Text(status)) >= partMegabytes; }, 15000))
        << driver.Text(status);
    const std::optional<WinDriver::Rect> rect = driver.WindowRect(updater);
    ASSERT_TRUE(rect);
    // The designed size at 96 DPI; at another DPI every length scaled.
    const int dpi = ExpectedDpi();
    if (dpi == kBaseDpi) {
        EXPECT_EQ(rect->width, 371);
        EXPECT_EQ(rect->height, 182);
    } else {
        EXPECT_GE(rect->width, ScaleForDpi(368, dpi));
        EXPECT_GE(rect->height, ScaleForDpi(136, dpi));
    }
    const std::optional<WinDriver::Rect> bar =
        driver.WindowRect(driver.Control(updater, kUpdaterProgressBarId));
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->left, 0);
    EXPECT_EQ(bar->top, ScaleForDpi(116, dpi));
    EXPECT_EQ(bar->height, ScaleForDpi(20, dpi));
    EXPECT_EQ(bar->width, rect->width - ScaleForDpi(5, dpi));
    const std::optional<WinDriver::Rect> name =
        driver.WindowRect(driver.Control(updater, kUpdaterNameLabelId));
    ASSERT_TRUE(name);
    EXPECT_EQ((LayoutRect{name->left, name->top, name->width, name->height}),
              ScaleForDpi(LayoutRect{0, 18, 368, 24}, dpi));
    if (folder.empty()) {
        EXPECT_TRUE(SaveScreenshot(*rect, run, "updater-download.png"));
    }

    // The new program replaces the old one, starts and, being the announced version, opens its
    // window.
    EXPECT_TRUE(driver.WaitGone(updater, 30000));
    const std::string window = driver.WaitWindow("PellmarClientShellWindow", "*", exe, 30000);
    ASSERT_FALSE(window.empty()) << driver.LastError();
    EXPECT_TRUE(ReadAll(exe) == newClient);
    EXPECT_TRUE(run.Exists(prefix + "Pellmar.exe"));
    for (const std::string& name : DirectoryNames(directory)) {
        EXPECT_FALSE(EndsWith(name, ".tmp")) << name;
    }
    // The address's characters reach the web server as GBK bytes, raw or percent-encoded.
    const std::vector<std::string> requests = web.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(PercentDecoded(requests[0].substr(0, requests[0].find(" HTTP/"))), "GET " + downloadPath);
    EXPECT_EQ(requests[0].find("Range"), std::string::npos);
    driver.Close(window);
    EXPECT_TRUE(driver.WaitGone(window, 10000));
}

TEST_F(UpdaterTest, TheClientIsUpdatedFromOnePointFiveToOnePointSix) {
    UpdateTheClient("", "client-shell", "client-shell", "/client-shell.exe");
}

// A program file whose name holds a space reaches the updater as one name, which writes,
// replaces and starts that very file.
TEST_F(UpdaterTest, AClientNamedWithASpaceUpdatesItself) {
    UpdateTheClient("", "My App", "My App", "/client-shell.exe");
}

// A Pellmar.exe beside the program that a power loss left empty, or one of an older release (here
// another program): it is replaced by the carried updater, and the update goes through.
TEST_F(UpdaterTest, AnEmptyUpdaterBesideTheClientIsReplacedAndTheUpdateGoesThrough) {
    UpdateTheClient("", "client-shell", "client-shell", "/client-shell.exe", std::string());
}

TEST_F(UpdaterTest, AnOldUpdaterBesideTheClientIsReplacedAndTheUpdateGoesThrough) {
    const std::string old = ReadAll(Program("tests/client/client-e2e-recorder.exe"));
    ASSERT_FALSE(old.empty());
    UpdateTheClient("", "client-shell", "client-shell", "/client-shell.exe", old);
    EXPECT_FALSE(Run().Exists("command-line.txt")) << "the old updater was started";
}

// Two updaters for one program, started half a second apart: the second one says so in the
// updater's words and ends without touching anything; the first installs the one program, whole
// and matching its digest.
TEST_F(UpdaterTest, TwoUpdatersForOneProgramLeaveOneWholeVerifiedProgram) {
    const std::string updaterPath = Program("updater/Pellmar.exe");
    ASSERT_FALSE(updaterPath.empty());
    const std::string body = ReadAll(updaterPath);  // a program that shows itself when started
    TestHttpServer web(body);
    ServerBehaviour slow;
    slow.bytesPerSecond = body.size() / 10;
    web.SetBehaviour(slow);
    const std::string exe = Run().CopyProgram(updaterPath);
    // The same updater under a second name, so that the driver tells the two processes apart.
    const std::string secondExe = Run().CopyProgram(updaterPath, "Pellmar-2.exe");
    ASSERT_TRUE(Run().WriteFile("app.exe", "old program"));
    const std::string url = web.Url() + "#sha256=" + DigestToHex(*Sha256Of(body));
    WineProcess first = WineProcess::Start(exe, {"app", url}, Run().Path());
    ASSERT_FALSE(Driver().WaitWindow(kUpdaterWindowClass, " 软件升级", exe, 20000).empty());
    ASSERT_TRUE(WaitUntil([&] { return Run().Exists("app.exe.tmp"); }, 10000));
    WineProcess second = WineProcess::Start(secondExe, {"app", url}, Run().Path());
    const std::optional<WinDriver::MessageBox> box = WaitBoxOf(secondExe);
    ASSERT_TRUE(box) << Driver().LastError();
    EXPECT_EQ(box->text, "另一个软件更新工具正在更新本软件，请稍候。");
    EXPECT_EQ(second.WaitExit(20000), 0);
    EXPECT_EQ(first.WaitExit(30000), 0);
    EXPECT_TRUE(Run().ReadFile("app.exe") == body);
    EXPECT_FALSE(Run().Exists("app.exe.tmp"));
    EXPECT_EQ(web.Requests().size(), 1u);
    const std::optional<WinDriver::MessageBox> started = WaitBoxOf(Run().File("app.exe"));
    ASSERT_TRUE(started) << Driver().LastError();
    EXPECT_TRUE(Driver().WaitGone(started->window, 15000));
}

// Names that the machine's code page may lack: the folder, the program file and the address.
TEST_F(UpdaterTest, AClientInAFolderNamedInChineseUpdatesItself) {
    UpdateTheClient("软件目录", GbkToUtf8("测试软件"), "测试软件", "/下载/测试软件-1.6.exe");
}

// A program file named with characters that GBK lacks (Hangul): its name reaches the updater
// as "??", by which the updater finds the file, replaces it and starts the new program.
TEST_F(UpdaterTest, AClientNamedWithCharactersGbkLacksUpdatesItself) {
    UpdateTheClient("", "\xED\x95\x9C\xEA\xB5\xAD",
                    "?"
                    "?",
                    "/client-shell.exe");
}

// ---- Signed updates: client-shell and Pellmar built with a test key ----
//
// The MinGW build of PELLMAR_SIGNED_WINDOWS_BUILD_DIR was configured with the public key of the
// test key test-update-key.pem in that directory (tools/test.sh makes both; the key signs test
// records only). The records are signed here with it, or changed after signing.

#ifndef PELLMAR_SIGNED_WINDOWS_BUILD_DIR
#define PELLMAR_SIGNED_WINDOWS_BUILD_DIR ""
#endif

class SignedUpdateTest : public UpdaterTest {
  protected:
    void SetUp() override {
        UpdaterTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        const std::string build = PELLMAR_SIGNED_WINDOWS_BUILD_DIR;
        if (build.empty()) {
            GTEST_SKIP() << "no build with a test key (PELLMAR_SIGNED_WINDOWS_BUILD_DIR)";
        }
        oldClient_ = build + "/client/client-shell.exe";
        newClient_ = ReadAll(build + "/client/client-shell-1.6.exe");
        key_ = ParsePrivateKeyPem(ReadAll(build + "/test-update-key.pem"));
        ASSERT_FALSE(newClient_.empty()) << build;
        ASSERT_TRUE(key_) << build << "/test-update-key.pem";
    }

    // The fragment of the new client's file signed for `name` and `version` with `key`.
    std::string Fragment(const P256KeyPair& key, const std::string& version,
                         const std::string& name = "测试软件") {
        const Sha256Digest digest = *Sha256Of(newClient_);
        const std::optional<P256Signature> signature = SignUpdate(key, name, version, digest);
        return signature ? UpdateFragmentText(digest, *signature) : std::string();
    }

    // Starts client-shell 1.5 (with the key built in) against a server whose record announces
    // `version` with `url`.
    WineProcess StartClient(const std::string& version, const std::string& url) {
        server_ = std::make_unique<HeadlessServer>(serverDir_, port_, url, version);
        EXPECT_TRUE(server_->Listening());
        exe_ = Run().CopyProgram(oldClient_);
        EXPECT_FALSE(exe_.empty());
        Run().WriteFile("client-shell.ini", "[配置]\r\n服务器地址=http://127.0.0.1\r\n端口号=" +
                                                std::to_string(port_) + "\r\n网络传输密码=80706\r\n");
        return WineProcess::Start(exe_, {}, Run().Path());
    }

    // A record that must never be offered: no forced question, the main window opens, its
    // button says that the update could not be verified, and the program stays 1.5.
    void ExpectNeverOffered(const std::string& version, const std::string& url) {
        const std::string oldBytes = ReadAll(oldClient_);
        WineProcess client = StartClient(version, url);
        ASSERT_TRUE(client.Started());
        const std::string window = Driver().WaitWindow(client_ui::kClientWindowClass, "*", exe_, 20000);
        ASSERT_FALSE(window.empty()) << "no main window: " << Driver().LastError();
        EXPECT_TRUE(Driver().FindWindow("#32770", "*", exe_).empty()) << "a question was shown";
        ASSERT_TRUE(Driver().PostClick(Driver().Control(window, client_ui::kManualUpdateButton)));
        const std::optional<WinDriver::MessageBox> box = Driver().WaitMessageBox(exe_, 15000);
        ASSERT_TRUE(box) << Driver().LastError();
        EXPECT_EQ(box->text, "无法验证软件更新信息，软件升级失败。");
        EXPECT_EQ(box->title, "软件更新：");
        ASSERT_TRUE(Driver().Press(box->window, kIdOk));
        EXPECT_TRUE(ReadAll(exe_) == oldBytes);
        EXPECT_FALSE(Run().Exists("Pellmar.exe"));
        Driver().Close(window);
        EXPECT_EQ(client.WaitExit(20000), 0);
        EXPECT_TRUE(web_.Requests().empty());
    }

    std::string oldClient_;
    std::string newClient_;
    std::optional<P256KeyPair> key_;
    TestHttpServer web_{"the new program"};
    RunDir serverDir_;
    std::uint16_t port_ = UnusedPort();
    std::unique_ptr<HeadlessServer> server_;
    std::string exe_;
};

TEST_F(SignedUpdateTest, ASignedForcedUpdateInstallsAndStartsTheNewProgram) {
    TestHttpServer web(newClient_);
    WineProcess client = StartClient("1.6", web.Url("/client-shell.exe") + Fragment(*key_, "1.6"));
    ASSERT_TRUE(client.Started());
    const std::optional<WinDriver::MessageBox> question = WaitBoxOf(exe_);
    ASSERT_TRUE(question) << Driver().LastError();
    ASSERT_TRUE(Driver().Press(question->window, kIdOk));
    EXPECT_EQ(client.WaitExit(20000), 0);
    const std::string window = Driver().WaitWindow(client_ui::kClientWindowClass, "*", exe_, 40000);
    ASSERT_FALSE(window.empty()) << Driver().LastError();
    EXPECT_TRUE(ReadAll(exe_) == newClient_);
    EXPECT_FALSE(Run().Exists("client-shell.exe.tmp"));
    Driver().Close(window);
    EXPECT_TRUE(Driver().WaitGone(window, 10000));
}

TEST_F(SignedUpdateTest, AChangedVersionIsNeverOffered) {
    ExpectNeverOffered("1.7", web_.Url() + Fragment(*key_, "1.6"));
}

TEST_F(SignedUpdateTest, AChangedDigestIsNeverOffered) {
    std::string fragment = Fragment(*key_, "1.6");
    fragment[8] = fragment[8] == '0' ? '1' : '0';  // the first digit of the digest
    ExpectNeverOffered("1.6", web_.Url() + fragment);
}

TEST_F(SignedUpdateTest, AChangedSignatureIsNeverOffered) {
    std::string fragment = Fragment(*key_, "1.6");
    fragment[fragment.size() - 10] = fragment[fragment.size() - 10] == 'A' ? 'B' : 'A';
    ExpectNeverOffered("1.6", web_.Url() + fragment);
}

TEST_F(SignedUpdateTest, ARecordSignedByAnotherKeyIsNeverOffered) {
    const std::optional<P256KeyPair> other = GenerateP256KeyPair();
    ASSERT_TRUE(other);
    ExpectNeverOffered("1.6", web_.Url() + Fragment(*other, "1.6"));
}

TEST_F(SignedUpdateTest, AnUnsignedRecordIsNeverOffered) {
    ExpectNeverOffered("1.6", web_.Url());
}

TEST_F(SignedUpdateTest, ADigestWithoutSignatureIsNeverOffered) {
    ExpectNeverOffered("1.6", web_.Url() + "#sha256=" + DigestToHex(*Sha256Of(newClient_)));
}

// The updater started by hand, by anyone, with an address of the caller's choice: it believes
// no one and checks the author's signature itself, so it downloads nothing, even when the caller
// gives the very digest of the file it serves.
TEST_F(SignedUpdateTest, TheUpdaterStartedByHandRefusesAnAddressTheAuthorDidNotSign) {
    const std::string exe =
        Run().CopyProgram(std::string(PELLMAR_SIGNED_WINDOWS_BUILD_DIR) + "/updater/Pellmar.exe");
    ASSERT_FALSE(exe.empty());
    const std::string matchingDigest = "#sha256=" + DigestToHex(*Sha256Of("the new program"));
    for (const std::string& url :
         {web_.Url(), web_.Url() + matchingDigest, web_.Url() + matchingDigest + "&version=1.6"}) {
        ASSERT_TRUE(Run().WriteFile("app.exe", "old program"));
        WineProcess updater = WineProcess::Start(exe, {"app", url}, Run().Path());
        ASSERT_TRUE(updater.Started());
        const std::optional<WinDriver::MessageBox> box = WaitBoxOf(exe);
        ASSERT_TRUE(box) << Driver().LastError();
        EXPECT_EQ(box->text, "无法验证软件更新信息，软件升级失败。") << url;
        EXPECT_EQ(updater.WaitExit(20000), 0);
        EXPECT_EQ(Run().ReadFile("app.exe"), "old program") << url;
        EXPECT_FALSE(Run().Exists("app.exe.tmp")) << url;
        EXPECT_TRUE(web_.Requests().empty()) << url;
    }
}

TEST_F(SignedUpdateTest, ADifferentFileForACorrectlySignedRecordIsRefusedByTheUpdater) {
    const std::string oldBytes = ReadAll(oldClient_);
    TestHttpServer web("not the program that was signed");
    WineProcess client = StartClient("1.6", web.Url("/client-shell.exe") + Fragment(*key_, "1.6"));
    ASSERT_TRUE(client.Started());
    const std::optional<WinDriver::MessageBox> question = WaitBoxOf(exe_);
    ASSERT_TRUE(question) << Driver().LastError();
    ASSERT_TRUE(Driver().Press(question->window, kIdOk));
    EXPECT_EQ(client.WaitExit(20000), 0);
    const std::string updater = Run().File("Pellmar.exe");
    const std::optional<WinDriver::MessageBox> box = WaitBoxOf(updater);
    ASSERT_TRUE(box) << Driver().LastError();
    EXPECT_EQ(box->text, "文件校验出错，软件升级失败。");
    // The box closes by itself; the updater ends with code 0.
    EXPECT_TRUE(WaitUntil([&] { return Driver().FindWindow("*", "*", updater).empty(); }, 20000));
    EXPECT_TRUE(ReadAll(exe_) == oldBytes);
    for (const std::string& name : DirectoryNames(Run().Path())) {
        EXPECT_FALSE(EndsWith(name, ".tmp")) << name;
    }
    EXPECT_FALSE(web.Requests().empty());
}

}  // namespace
}  // namespace pellmar::e2e
