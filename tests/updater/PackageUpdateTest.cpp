// The updater's whole work with packages and with the way back, against a real HTTP server:
// download, recognise a cabinet by its content, unpack, install through the journal, run an
// installer, watch the new version's start and restore the old one when it does not start.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>

#include "tests/support/TestDirectory.h"
#include "tests/support/TestHttpServer.h"
#include "tests/updater/CabinetBytes.h"
#include "updater/HttpClientTransport.h"
#include "updater/InstallJournal.h"
#include "updater/UpdateWorker.h"

namespace pellmar::testing {
namespace {

using FolderImage = std::map<std::string, std::string>;

class RecordingView final : public UpdaterView {
  public:
    void ShowProgress(const std::string&, int) override {}
    void ShowStatus(const std::string& text) override { events.push_back("status " + text); }
    void ShowFailure(const std::string& text) override { events.push_back("failure " + text); }
    std::vector<std::string> events;
};

// A started program that goes idle, crashes or keeps running without a window, as told.
class ScriptedProgram final : public WatchedProgram {
  public:
    ScriptedProgram(Event event, unsigned long exitCode) : event_(event), exitCode_(exitCode) {}
    Event Wait(int) override { return event_; }
    unsigned long ExitCode() override { return exitCode_; }

  private:
    Event event_;
    unsigned long exitCode_;
};

const FolderImage kOldVersion = {
    {"app.exe", "app 1.0"},
    {"greet.dll", "greet 1.0"},
    {"data/readme.txt", "readme 1.0"},
    {"obsolete.txt", "only in 1.0"},
};
const FolderImage kNewVersion = {
    {"app.exe", "app 2.0"},
    {"greet.dll", "greet 2.0"},
    {"data/readme.txt", "readme 2.0"},
    {"data/fonts/new.ttf", "font 2.0"},
};
const std::vector<std::pair<std::string, std::string>> kPackage = {
    {"app.exe", "app 2.0"},
    {"greet.dll", "greet 2.0"},
    {"data\\readme.txt", "readme 2.0"},
    {"data\\fonts\\new.ttf", "font 2.0"},
    {"pellmar-package.txt", "delete=obsolete.txt\r\n"},
};

// One run of the updater on a program folder that holds the old version.
class PackageUpdate {
  public:
    PackageUpdate() {
        program_ = directory_.File("program");
        temporary_ = directory_.File("temp");
        std::filesystem::create_directories(temporary_);
        for (const auto& [path, content] : kOldVersion) {
            std::filesystem::create_directories((std::filesystem::path(program_) / path).parent_path());
            WriteTestFile(program_ + "/" + path, content);
        }
    }

    // Serves `bytes` and runs the updater for the program "app".
    UpdateOutcome Run(const std::string& bytes) {
        server_ = std::make_unique<TestHttpServer>(bytes);
        job_ = MakeUpdateJob("app", server_->Url("/app-2.0.cab"), program_);
        UpdateServices services{transport_, SystemInstallOperations(),
                                [this](const std::string& path) { started_.push_back(path); }, [](int) {}};
        services.failureLog = FailureLog::ToFile(directory_.File("Pellmar.log"));
        services.inUseWait = {1, 1};
        services.goodStartBoundMs = 1000;
        services.temporaryDirectory = temporary_;
        services.startWatched = [this](const std::string& path, long long& error) {
            watched_.push_back(path);
            error = 193;  // ERROR_BAD_EXE_FORMAT
            if (onStart_) {
                onStart_();
            }
            return cannotStart_ ? std::unique_ptr<WatchedProgram>()
                                : std::make_unique<ScriptedProgram>(startEvent_, exitCode_);
        };
        services.runInstaller = [this](const std::string& program, const std::string& arguments,
                                       const std::string& folder,
                                       long long&) -> std::optional<unsigned long> {
            installerRuns_.push_back({program, arguments, folder, ReadTestFile(program)});
            return installerExitCode_;
        };
        return RunUpdate(job_, view_, services);
    }

    FolderImage Image() const {
        FolderImage image;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(program_)) {
            if (entry.is_regular_file() && !entry.path().string().ends_with(".lock")) {
                image[std::filesystem::relative(entry.path(), program_).generic_string()] =
                    ReadTestFile(entry.path().string());
            }
        }
        return image;
    }
    std::string Log() const { return ReadTestFile(directory_.File("Pellmar.log")); }

    struct InstallerRun {
        std::string program, arguments, folder, content;
    };

    TestDirectory directory_;
    std::string program_;
    std::string temporary_;
    std::unique_ptr<TestHttpServer> server_;
    HttpClientTransport transport_;
    UpdateJob job_;
    RecordingView view_;
    std::vector<std::string> started_;
    std::vector<std::string> watched_;
    WatchedProgram::Event startEvent_ = WatchedProgram::Event::kIdle;
    std::function<void()> onStart_;
    bool cannotStart_ = false;
    unsigned long exitCode_ = 0;
    std::vector<InstallerRun> installerRuns_;
    std::optional<unsigned long> installerExitCode_ = 0;
};

TEST(PackageUpdateTest, APackageReplacesTheFolderAndItsOldFilesGoAfterAGoodStart) {
    PackageUpdate update;
    EXPECT_EQ(update.Run(CabinetBytes(kPackage)), UpdateOutcome::kInstalled);
    EXPECT_EQ(update.Image(), kNewVersion);
    EXPECT_EQ(update.watched_, std::vector<std::string>{update.job_.targetPath});
    EXPECT_FALSE(TestFileExists(update.job_.tempPath));
    EXPECT_FALSE(std::filesystem::exists(update.program_ + "/app.pellmar"));
    EXPECT_EQ(update.Log(), "<missing>");
}

// The new version's start decides: a crash code, or no start at all, brings the old version
// back and starts it; a program without a window that keeps running, or one that ends
// normally, counts as started well. The same holds for a single program file.
TEST(PackageUpdateTest, ANewVersionThatDoesNotStartWellIsReplacedByTheRestoredOldOne) {
    using E = WatchedProgram::Event;
    struct Case {
        E event;
        unsigned long exitCode;
        bool cannotStart;
        bool restored;
        const char* logged;
    } cases[] = {
        {E::kExited, 0xC0000135, false, true, "exit code 0xC0000135"},  // a DLL that is not there
        {E::kExited, 0xC0000005, false, true, "exit code 0xC0000005"},  // an access violation
        {E::kNone, 0, true, true, "cannot be started, error 193"},      // a bad image
        {E::kNone, 0, false, false, "running, never idle"},
        {E::kExited, 0, false, false, "ended normally"},
        {E::kExited, 1, false, false, "ended with an error of its own"},
    };
    for (const bool package : {true, false}) {
        for (const Case& c : cases) {
            PackageUpdate update;
            update.startEvent_ = c.event;
            update.exitCode_ = c.exitCode;
            update.cannotStart_ = c.cannotStart;
            const FolderImage oldVersion = update.Image();
            FolderImage newVersion = kNewVersion;
            if (!package) {
                newVersion = oldVersion;
                newVersion["app.exe"] = "app 2.0 alone";
            }
            const UpdateOutcome outcome = update.Run(package ? CabinetBytes(kPackage) : "app 2.0 alone");
            EXPECT_EQ(outcome, c.restored ? UpdateOutcome::kNewVersionFailed : UpdateOutcome::kInstalled)
                << c.logged;
            EXPECT_EQ(update.Image(), c.restored ? oldVersion : newVersion) << c.logged;
            EXPECT_FALSE(std::filesystem::exists(update.program_ + "/app.pellmar")) << c.logged;
            if (c.restored) {
                // The previous program was started again, and the user told so.
                EXPECT_EQ(update.started_, std::vector<std::string>{update.job_.targetPath});
                EXPECT_EQ(update.view_.events.back(), std::string("failure ") + kNewVersionFailedMessage);
                EXPECT_NE(update.Log().find(c.logged), std::string::npos) << update.Log();
            } else {
                EXPECT_TRUE(update.started_.empty()) << c.logged;
            }
        }
    }
}

// PellmarStartup of the new version commits the journal: that is a good start, even when the
// program ends with a crash code afterwards.
TEST(PackageUpdateTest, AStartRecordedByTheLibraryIsAGoodStart) {
    PackageUpdate update;
    update.startEvent_ = WatchedProgram::Event::kExited;
    update.exitCode_ = 0xC0000005;
    update.onStart_ = [&update] {
        const InstallLayout layout = MakeInstallLayout(update.program_, "app");
        EXPECT_EQ(RecoverInstall(layout, SystemJournalFiles()), RecoveryResult::kCommitted);
    };
    EXPECT_EQ(update.Run(CabinetBytes(kPackage)), UpdateOutcome::kInstalled);
    EXPECT_EQ(update.Image(), kNewVersion);
}

// Names that would write outside the folder, into a device or a stream refuse the whole
// package before anything is written.
TEST(PackageUpdateTest, APackageWithAnUnsafeNameIsRefusedWithNothingWritten) {
    const char* names[] = {"..\\escaped.dll",  "../escaped.dll",   "data\\..\\..\\escaped.dll",
                           "\\escaped.dll",    "/tmp/escaped.dll", "C:\\escaped.dll",
                           "greet.dll:stream", "NUL.txt",          "app.pellmar\\journal.txt"};
    for (const char* name : names) {
        PackageUpdate update;
        std::vector<std::pair<std::string, std::string>> files = kPackage;
        files.emplace_back(name, "evil");
        EXPECT_EQ(update.Run(CabinetBytes(files)), UpdateOutcome::kPackageRefused) << name;
        EXPECT_EQ(update.Image(), kOldVersion) << name;
        EXPECT_FALSE(std::filesystem::exists(update.directory_.File("escaped.dll"))) << name;
        EXPECT_FALSE(std::filesystem::exists(update.program_ + "/app.pellmar")) << name;
        EXPECT_FALSE(TestFileExists(update.job_.tempPath)) << name;
        EXPECT_EQ(update.view_.events.back(), std::string("failure ") + kPackageRefusedMessage) << name;
        EXPECT_NE(update.Log().find("unpacking "), std::string::npos) << name;
        EXPECT_TRUE(update.watched_.empty() && update.started_.empty()) << name;
    }
    // A manifest that deletes outside the folder refuses the package the same way.
    PackageUpdate update;
    EXPECT_EQ(update.Run(CabinetBytes({{"app.exe", "app 2.0"}, {"pellmar-package.txt", "delete=..\\x.txt"}})),
              UpdateOutcome::kPackageRefused);
    EXPECT_EQ(update.Image(), kOldVersion);
}

TEST(PackageUpdateTest, AnInstallerPackageRunsItsProgramFromAPrivateFolder) {
    const std::vector<std::pair<std::string, std::string>> installer = {
        {"setup\\setup.exe", "the author's installer"},
        {"setup\\payload.bin", "what it installs"},
        {"pellmar-package.txt", "run=setup\\setup.exe\narguments=/S /D=C:\\Program Files\\App\nstart=1\n"},
    };
    PackageUpdate update;
    EXPECT_EQ(update.Run(CabinetBytes(installer)), UpdateOutcome::kInstalled);
    ASSERT_EQ(update.installerRuns_.size(), 1u);
    const auto& run = update.installerRuns_[0];
    EXPECT_EQ(run.content, "the author's installer");
    EXPECT_EQ(run.arguments, "/S /D=C:\\Program Files\\App");
    EXPECT_EQ(run.program, run.folder + "/setup/setup.exe");
    EXPECT_EQ(run.folder.rfind(update.temporary_ + "/pellmar-", 0), 0u) << run.folder;
    // The folder went afterwards; the program's folder was never touched; the program started.
    EXPECT_FALSE(std::filesystem::exists(run.folder));
    EXPECT_EQ(update.Image(), kOldVersion);
    EXPECT_EQ(update.started_, std::vector<std::string>{update.job_.targetPath});
    EXPECT_FALSE(TestFileExists(update.job_.tempPath));

    // An installer that fails is logged with its exit code and told in the updater's voice; the
    // program is not started. One that cannot start at all is logged too.
    for (const std::optional<unsigned long> exitCode :
         {std::optional<unsigned long>(1603), std::optional<unsigned long>()}) {
        PackageUpdate failing;
        failing.installerExitCode_ = exitCode;
        EXPECT_EQ(failing.Run(CabinetBytes(installer)), UpdateOutcome::kInstallerFailed);
        EXPECT_EQ(failing.view_.events.back(), std::string("failure ") + kInstallerFailedMessage);
        EXPECT_NE(failing.Log().find(exitCode ? "exit code 1603" : "starting the installer"),
                  std::string::npos)
            << failing.Log();
        EXPECT_TRUE(failing.started_.empty());
        EXPECT_TRUE(std::filesystem::is_empty(failing.temporary_));
    }
}

}  // namespace
}  // namespace pellmar::testing
