// Packages under Wine, through a plain C program built against include/pellmar.h (folderapp
// of tests/e2e/fixtures, which imports greet.dll and reads data\version.txt): its folder goes
// from 1.0 to 2.0 with a package made by the native pellmar-tool pack; a DLL held open by
// another program rolls the install back; an updater killed in the middle of the moves leaves
// a journal that its next start rolls back; a 2.0 that cannot start is replaced by the
// restored 1.0, which starts; an installer package runs its program with the manifest's
// arguments; a package with "..\" or an absolute path is refused with nothing written.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "shared/KeyText.h"
#include "shared/UpdateSignature.h"
#include "tests/e2e/E2eHarness.h"
#include "tests/e2e/HeadlessServer.h"
#include "tests/support/TestHttpServer.h"
#include "tests/updater/CabinetBytes.h"

#ifndef PELLMAR_SIGNED_WINDOWS_BUILD_DIR
#define PELLMAR_SIGNED_WINDOWS_BUILD_DIR ""
#endif

namespace pellmar::e2e {
namespace {

namespace fs = std::filesystem;
using pellmar::testing::TestHttpServer;
using FolderImage = std::map<std::string, std::string>;

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kFolderAppLabelId = 100;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class PackageTest : public E2eTest {
  protected:
    void SetUp() override {
        E2eTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        fixtures_ = WindowsBuildDir() + "/tests/e2e/fixtures";
        ASSERT_TRUE(fs::exists(fixtures_ + "/folderapp-1.0.exe")) << fixtures_;
        program_ = Run().File("folderapp.exe");
    }

    // folderapp 1.0 as its author shipped it, set to ask the server on `port_`.
    void LayOutOldVersion(const std::string& library, const std::string& publicKey = {}) {
        fs::copy_file(fixtures_ + "/folderapp-1.0.exe", program_);
        fs::copy_file(fixtures_ + "/1.0/greet.dll", Run().File("greet.dll"));
        fs::copy_file(library, Run().File("pellmar.dll"));
        fs::create_directories(Run().File("data"));
        Run().WriteFile("data/version.txt", "1.0");
        Run().WriteFile("obsolete.txt", "only 1.0 has it");
        Run().WriteFile("folderapp.ini",
                        "[pellmar]\r\nport=" + std::to_string(port_) + "\r\nkey=" + publicKey + "\r\n");
        oldVersion_ = Image();
    }

    // The 2.0 folder on this side, packed by the native pellmar-tool; the cabinet's bytes.
    std::string PackNewVersion(const std::string& program = "folderapp-2.0.exe") {
        const std::string folder = packDir_.File("folderapp-2.0");
        fs::create_directories(folder + "/data");
        fs::copy_file(fixtures_ + "/" + program, folder + "/folderapp.exe");
        fs::copy_file(fixtures_ + "/2.0/greet.dll", folder + "/greet.dll");
        std::ofstream(folder + "/data/version.txt", std::ios::binary) << "2.0";
        std::ofstream(folder + "/pellmar-package.txt", std::ios::binary) << "delete=obsolete.txt\r\n";
        const std::string cabinet = packDir_.File("folderapp-2.0.cab");
        const std::string command =
            std::string(PELLMAR_TOOL_PATH) + " pack '" + folder + "' '" + cabinet + "' >/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return ReadAll(cabinet);
    }

    // What 2.0 is once installed: 1.0 with the package's files, without the deleted one.
    FolderImage NewVersion(const std::string& program = "folderapp-2.0.exe") {
        FolderImage image = oldVersion_;
        image["folderapp.exe"] = ReadAll(fixtures_ + "/" + program);
        image["greet.dll"] = ReadAll(fixtures_ + "/2.0/greet.dll");
        image["data/version.txt"] = "2.0";
        image.erase("obsolete.txt");
        return image;
    }

    // Every file of the program's folder but what the test and the library keep there.
    FolderImage Image() {
        FolderImage image;
        for (const auto& entry : fs::recursive_directory_iterator(Run().Path())) {
            const std::string name = fs::relative(entry.path(), Run().Path()).generic_string();
            if (entry.is_regular_file() && name != "wine-output.txt" && name != "Pellmar.exe" &&
                !name.ends_with(".lock") && !name.ends_with(".txt.record")) {
                image[name] = ReadAll(entry.path().string());
            }
        }
        return image;
    }

    // Serves the package and publishes it as the forced update 2.0 of folderapp.
    void Publish(const std::string& package, const std::string& fragment = {}) {
        web_ = std::make_unique<TestHttpServer>(package);
        server_ = std::make_unique<HeadlessServer>(
            serverDir_, port_, web_->Url("/folderapp-2.0.cab") + fragment, "2.0", "folderapp");
        ASSERT_TRUE(server_->Listening());
    }

    // Starts folderapp 1.0 and answers its forced-update question with OK.
    void StartAndAccept() {
        oldProcess_ = WineProcess::Start(program_, {}, Run().Path());
        ASSERT_TRUE(oldProcess_.Started());
        WaitUntil([&] { return !Driver().FindWindow("*", "*", program_).empty(); }, 30000);
        const std::optional<WinDriver::MessageBox> question = Driver().WaitMessageBox(program_, 20000);
        ASSERT_TRUE(question) << Driver().LastError();
        ASSERT_TRUE(Driver().Press(question->window, kIdOk));
        EXPECT_EQ(oldProcess_.WaitExit(20000), 0);
    }

    // The label of folderapp's window once it is open.
    std::string WaitForFolderAppText(Milliseconds timeout = 60000) {
        const std::string window =
            Driver().WaitWindow("PellmarFolderAppWindow", "folderapp", program_, timeout);
        if (window.empty()) {
            return "no window: " + Driver().LastError();
        }
        const std::string text = Driver().Text(Driver().Control(window, kFolderAppLabelId));
        Driver().Close(window);
        Driver().WaitGone(window, 10000);
        return text;
    }

    // The updater's message box, which it shows before it ends.
    std::string WaitForUpdaterBox() {
        const std::string updater = Run().File("Pellmar.exe");
        WaitUntil([&] { return !Driver().FindWindow("*", "*", updater).empty(); }, 60000);
        const std::optional<WinDriver::MessageBox> box = Driver().WaitMessageBox(updater, 60000);
        if (!box) {
            return "no box: " + Driver().LastError();
        }
        Driver().Press(box->window, kIdOk);
        return box->text;
    }

    // Publishes a package that also holds `name`, and expects it refused with nothing written.
    void ExpectRefused(const std::string& name) {
        LayOutOldVersion(Program("library/pellmar.dll"));
        Publish(pellmar::testing::CabinetBytes({{"folderapp.exe", "2.0"}, {name, "escaped"}}));
        StartAndAccept();
        EXPECT_EQ(WaitForUpdaterBox(), "更新包内容有误，软件升级失败。");
        EXPECT_EQ(Image(), oldVersion_);
        EXPECT_FALSE(fs::exists(fs::path(Run().Path()).parent_path() / "escaped.dll"));
        EXPECT_FALSE(fs::exists("/escaped.dll"));
    }

    // The Linux process id of the updater that the library started in this run directory.
    pid_t UpdaterProcess() {
        const std::string marker = fs::path(Run().Path()).filename().string();
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string cmdline = ReadAll(entry.path().string() + "/cmdline");
            if (cmdline.find("Pellmar.exe") != std::string::npos &&
                cmdline.find(marker) != std::string::npos) {
                return static_cast<pid_t>(std::atol(entry.path().filename().c_str()));
            }
        }
        return -1;
    }

    std::string fixtures_;
    std::string program_;
    FolderImage oldVersion_;
    RunDir packDir_;
    RunDir serverDir_;
    std::uint16_t port_ = UnusedPort();
    std::unique_ptr<TestHttpServer> web_;
    std::unique_ptr<HeadlessServer> server_;
    WineProcess oldProcess_;
};

TEST_F(PackageTest, AFolderGoesFromOneToTwoWithASignedPackage) {
    const std::string signedBuild = PELLMAR_SIGNED_WINDOWS_BUILD_DIR;
    if (signedBuild.empty() || !fs::exists(signedBuild + "/test-update-key.pem") ||
        !fs::exists(signedBuild + "/library/pellmar.dll")) {
        GTEST_SKIP() << "no build with a test key (PELLMAR_SIGNED_WINDOWS_BUILD_DIR)";
    }
    std::string publicKey = ReadAll(signedBuild + "/test-update-key.pub");
    publicKey.erase(publicKey.find_last_not_of("\r\n") + 1);
    LayOutOldVersion(signedBuild + "/library/pellmar.dll", publicKey);
    const std::string package = PackNewVersion();
    // Signed as an author signs a program file: the signature covers the whole package.
    const std::optional<P256KeyPair> key = ParsePrivateKeyPem(ReadAll(signedBuild + "/test-update-key.pem"));
    ASSERT_TRUE(key);
    const Sha256Digest digest = *Sha256Of(package);
    const std::optional<P256Signature> signature = SignUpdate(*key, "folderapp", "2.0", digest);
    ASSERT_TRUE(signature);
    Publish(package, UpdateFragmentText(digest, *signature));
    StartAndAccept();
    EXPECT_EQ(WaitForFolderAppText(), "folderapp 2.0, greet 2.0, data 2.0");
    // The good start removed the old files' backup.
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(Run().File("folderapp.pellmar")); }, 20000));
    EXPECT_EQ(Image(), NewVersion());
}

TEST_F(PackageTest, ADllHeldOpenByAnotherProgramRollsTheInstallBack) {
    LayOutOldVersion(Program("library/pellmar.dll"));
    Publish(PackNewVersion());
    WineProcess holder = WineProcess::Start(fixtures_ + "/hold-file.exe", {WinePath(Run().File("greet.dll"))},
                                            packDir_.Path());
    ASSERT_TRUE(WaitUntil(
        [&] { return ReadAll(packDir_.File("wine-output.txt")).find("held") != std::string::npos; }, 30000));
    StartAndAccept();
    EXPECT_EQ(WaitForUpdaterBox(), "有文件正在使用，软件升级失败，已保留原来的版本。");
    EXPECT_EQ(Image(), oldVersion_);
    EXPECT_FALSE(fs::exists(Run().File("folderapp.pellmar/journal.txt")));
    holder.Kill();
}

TEST_F(PackageTest, AnUpdaterKilledInTheMiddleOfTheMovesLeavesOneWholeVersionAtItsNextStart) {
    LayOutOldVersion(Program("library/pellmar.dll"));
    Publish(PackNewVersion());
    // greet.dll held open stops the moves half-way, after the files before it were moved.
    WineProcess holder = WineProcess::Start(fixtures_ + "/hold-file.exe", {WinePath(Run().File("greet.dll"))},
                                            packDir_.Path());
    ASSERT_TRUE(WaitUntil(
        [&] { return ReadAll(packDir_.File("wine-output.txt")).find("held") != std::string::npos; }, 30000));
    StartAndAccept();
    ASSERT_TRUE(WaitUntil(
        [&] {
            return ReadAll(Run().File("folderapp.pellmar/journal.txt")).find("state=moving") !=
                   std::string::npos;
        },
        30000));
    ASSERT_FALSE(fs::exists(program_)) << "the old program was not moved yet";
    const pid_t updater = UpdaterProcess();
    ASSERT_GT(updater, 0);
    ::kill(updater, SIGKILL);
    holder.Kill();
    ASSERT_TRUE(WaitUntil([&] { return UpdaterProcess() < 0; }, 10000));

    // The updater started again (here by hand, towards an address that its program's server does
    // not announce, so that only its recovery acts and it then refuses the address) puts 1.0 back
    // whole before anything else.
    const std::string updaterPath = Run().File("Pellmar.exe");
    WineProcess again =
        WineProcess::Start(updaterPath, {"folderapp", "http://127.0.0.1:1/none.cab"}, Run().Path());
    EXPECT_EQ(WaitForUpdaterBox(), "无法验证软件更新信息，软件升级失败。");
    EXPECT_EQ(again.WaitExit(20000), 0);
    EXPECT_EQ(Image(), oldVersion_);
    EXPECT_FALSE(fs::exists(Run().File("folderapp.pellmar")));
}

TEST_F(PackageTest, ANewVersionThatCannotStartIsReplacedByTheRestoredOldOne) {
    LayOutOldVersion(Program("library/pellmar.dll"));
    // This 2.0 imports absent.dll, which the package does not hold.
    Publish(PackNewVersion("folderapp-broken.exe"));
    StartAndAccept();
    EXPECT_EQ(WaitForUpdaterBox(), "新版本无法启动，已恢复原来的版本。");
    EXPECT_EQ(Image(), oldVersion_);
    // The restored 1.0 was started: it asks its forced question again, which is declined here.
    WaitUntil([&] { return !Driver().FindWindow("*", "*", program_).empty(); }, 60000);
    const std::optional<WinDriver::MessageBox> question = Driver().WaitMessageBox(program_, 60000);
    ASSERT_TRUE(question) << Driver().LastError();
    ASSERT_TRUE(Driver().Press(question->window, kIdCancel));
    EXPECT_TRUE(WaitUntil([&] { return Driver().FindWindow("*", "*", program_).empty(); }, 20000));
    EXPECT_EQ(Image(), oldVersion_);
}

TEST_F(PackageTest, AnInstallerPackageRunsItsProgramWithTheManifestsArguments) {
    LayOutOldVersion(Program("library/pellmar.dll"));
    const std::string record = Run().File("installer.txt.record");
    const std::string package = pellmar::testing::CabinetBytes({
        {"setup.exe", ReadAll(fixtures_ + "/record-installer.exe")},
        {"pellmar-package.txt", "run=setup.exe\r\narguments=/S /norestart " + WinePath(record) + "\r\n"},
    });
    Publish(package);
    StartAndAccept();
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(record); }, 60000));
    // The updater ends once the installer ended and it removed what it unpacked.
    ASSERT_TRUE(WaitUntil([&] { return UpdaterProcess() < 0; }, 30000));
    const std::string ran = ReadAll(record);
    EXPECT_NE(ran.find("setup.exe\" /S /norestart "), std::string::npos) << ran;
    // It ran in a private folder of the user's temporary folder; the program's folder is the
    // installer's business, and the updater left nothing of its own in it.
    const std::string directory = ran.substr(ran.find('\n') + 1);
    EXPECT_NE(directory.find("pellmar-"), std::string::npos) << directory;
    EXPECT_EQ(Image(), oldVersion_);
}

// A package that names a file above the program's folder or at the root of the drive.
TEST_F(PackageTest, APackageWithAParentPathIsRefusedWithNothingWrittenOutside) {
    ExpectRefused("..\\escaped.dll");
}

TEST_F(PackageTest, APackageWithAnAbsolutePathIsRefusedWithNothingWrittenOutside) {
    ExpectRefused("\\escaped.dll");
}

}  // namespace
}  // namespace pellmar::e2e
