#include "updater/InstallJournal.h"

#include "updater/InstallRecovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "tests/support/TestDirectory.h"

namespace pellmar {
namespace {

using testing::ReadTestFile;
using testing::TestDirectory;
using testing::WriteTestFile;

// Every file below a folder with its content, folders as "<dir>"; the lock file beside the
// work folder is not part of a version.
using FolderImage = std::map<std::string, std::string>;

FolderImage ImageOf(const std::string& root) {
    FolderImage image;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string relative = std::filesystem::relative(entry.path(), root).generic_string();
        if (relative.ends_with(".lock")) {
            continue;
        }
        image[relative] = entry.is_directory() ? "<dir>" : ReadTestFile(entry.path().string());
    }
    return image;
}

void MakeFolder(const std::string& root, const FolderImage& image) {
    for (const auto& [path, content] : image) {
        const std::filesystem::path full = std::filesystem::path(root) / path;
        if (content == "<dir>") {
            std::filesystem::create_directories(full);
        } else {
            std::filesystem::create_directories(full.parent_path());
            WriteTestFile(full.string(), content);
        }
    }
}

const FolderImage kOldVersion = {
    {"hello.exe", "hello 1.0"},
    {"greet.dll", "greet 1.0"},
    {"data", "<dir>"},
    {"data/readme.txt", "readme 1.0"},
    {"obsolete.txt", "only in 1.0"},
    {"user-settings.ini", "the user's own file"},
};
const FolderImage kNewVersion = {
    {"hello.exe", "hello 2.0"},
    {"greet.dll", "greet 2.0"},
    {"data", "<dir>"},
    {"data/readme.txt", "readme 2.0"},
    {"data/fonts", "<dir>"},
    {"data/fonts/new.ttf", "font 2.0"},
    {"user-settings.ini", "the user's own file"},
};
const std::vector<std::string> kPackageFiles = {"hello.exe", "greet.dll", "data\\readme.txt",
                                                "data\\fonts\\new.ttf"};
const std::vector<std::string> kDeletions = {"obsolete.txt", "never-there.txt"};

// The operations of the disk, with a kill after a given number of changes: that change and
// every later one does nothing and fails, as if the process had ended there. Reads go on.
class KilledFiles final : public JournalFiles {
  public:
    explicit KilledFiles(int changesBeforeKill) : left_(changesBeforeKill) {}
    int ChangesMade() const { return made_; }

    bool Exists(const std::string& path) override { return disk_.Exists(path); }
    bool IsDirectory(const std::string& path) override { return disk_.IsDirectory(path); }
    bool IsLink(const std::string& path) override { return disk_.IsLink(path); }
    bool MakeDirectory(const std::string& path) override { return Change() && disk_.MakeDirectory(path); }
    bool Rename(const std::string& from, const std::string& to) override {
        return Change() && disk_.Rename(from, to);
    }
    bool RemoveFile(const std::string& path) override { return Change() && disk_.RemoveFile(path); }
    bool RemoveEmptyDirectory(const std::string& path) override {
        return Change() && disk_.RemoveEmptyDirectory(path);
    }
    bool RemoveTree(const std::string& path) override { return Change() && disk_.RemoveTree(path); }
    std::optional<std::string> Read(const std::string& path) override { return disk_.Read(path); }
    bool WriteAtomically(const std::string& path, std::string_view bytes) override {
        return Change() && disk_.WriteAtomically(path, bytes);
    }
    void Pause(int) override {}

  private:
    bool Change() {
        if (left_ <= 0) {
            return false;
        }
        --left_;
        ++made_;
        return true;
    }
    JournalFiles& disk_ = SystemJournalFiles();
    int left_;
    int made_ = 0;
};

class InstallJournalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        program = directory.File("program");
        layout = MakeInstallLayout(program, "hello");
        MakeFolder(program, kOldVersion);
        for (const std::string& file : kPackageFiles) {
            std::string relative = file;
            std::replace(relative.begin(), relative.end(), '\\', '/');
            MakeFolder(layout.stagingDirectory, {{relative, kNewVersion.at(relative)}});
        }
    }
    FolderImage Image() const { return ImageOf(program); }
    // The old version and the staged package afresh.
    void Reset() {
        std::filesystem::remove_all(program);
        SetUp();
    }

    TestDirectory directory;
    std::string program;
    InstallLayout layout;
    InUseWait noWait{0, 0};
};

TEST_F(InstallJournalTest, InstallsTheNewVersionAndKeepsTheOldOneUntilCommitted) {
    const InstallReport report =
        InstallStaged(layout, kPackageFiles, kDeletions, SystemJournalFiles(), noWait);
    ASSERT_EQ(report.result, InstallResult::kInstalled) << report.failedPath;
    EXPECT_EQ(JournalState(layout, SystemJournalFiles()), "installed");
    EXPECT_EQ(ReadTestFile(layout.backupDirectory + "/hello.exe"), "hello 1.0");
    EXPECT_EQ(ReadTestFile(layout.backupDirectory + "/obsolete.txt"), "only in 1.0");

    ASSERT_TRUE(CommitInstall(layout, SystemJournalFiles()));
    EXPECT_EQ(Image(), kNewVersion);
}

TEST_F(InstallJournalTest, RestoresTheOldVersionAfterABadStart) {
    ASSERT_EQ(InstallStaged(layout, kPackageFiles, kDeletions, SystemJournalFiles(), noWait).result,
              InstallResult::kInstalled);
    ASSERT_TRUE(RestoreOldVersion(layout, SystemJournalFiles(), noWait));
    EXPECT_EQ(Image(), kOldVersion);
}

// A kill after each change of the install, then the next start's recovery: the folder holds
// one whole version, never a mix, and no work folder is left.
TEST_F(InstallJournalTest, AKillAtAnyStepOfTheInstallLeavesOneWholeVersion) {
    KilledFiles counting(1 << 30);
    ASSERT_EQ(InstallStaged(layout, kPackageFiles, kDeletions, counting, noWait).result,
              InstallResult::kInstalled);
    const int steps = counting.ChangesMade();
    ASSERT_GE(steps, 10);
    for (int kill = 0; kill <= steps; ++kill) {
        Reset();
        KilledFiles killed(kill);
        InstallStaged(layout, kPackageFiles, kDeletions, killed, noWait);
        const RecoveryResult recovery = RecoverInstall(layout, SystemJournalFiles(), noWait);
        const FolderImage image = Image();
        EXPECT_TRUE(image == kOldVersion || image == kNewVersion) << "killed after " << kill << " changes";
        // Until "installed" is on the disk the old version comes back; from then on the new stays.
        EXPECT_EQ(image == kNewVersion, recovery == RecoveryResult::kCommitted) << "killed after " << kill;
    }
}

// The same for the restore after a bad start and for the commit after a good one: a restore
// cut short is finished (old), a commit cut short is finished (new), never a mix.
TEST_F(InstallJournalTest, AKillDuringTheRestoreOrTheCommitIsFinishedAtTheNextStart) {
    for (const bool restore : {true, false}) {
        for (int kill = 0;; ++kill) {
            Reset();
            ASSERT_EQ(InstallStaged(layout, kPackageFiles, kDeletions, SystemJournalFiles(), noWait).result,
                      InstallResult::kInstalled);
            KilledFiles killed(kill);
            const bool finished =
                restore ? RestoreOldVersion(layout, killed, noWait) : CommitInstall(layout, killed);
            if (!finished) {
                const RecoveryResult recovery = RecoverInstall(layout, SystemJournalFiles(), noWait);
                // A commit killed before its first change leaves "installed", which the next start
                // takes as the good start it was waiting for.
                EXPECT_NE(recovery, RecoveryResult::kFailed);
            }
            // A restore killed before it wrote its decision leaves "installed": nothing was moved
            // yet, and the next start keeps the whole new version.
            EXPECT_EQ(Image(), restore && kill > 0 ? kOldVersion : kNewVersion)
                << (restore ? "restore" : "commit") << " killed after " << kill;
            if (finished) {
                break;
            }
        }
    }
}

// A file that another program holds (a loaded DLL opened without sharing) is waited for, then
// the whole install is undone.
TEST_F(InstallJournalTest, AFileInUseRollsTheWholeInstallBack) {
    class HeldFiles final : public JournalFiles {
      public:
        explicit HeldFiles(std::string held) : held_(std::move(held)) {}
        int pauses = 0;
        bool Exists(const std::string& p) override { return disk_.Exists(p); }
        bool IsDirectory(const std::string& p) override { return disk_.IsDirectory(p); }
        bool IsLink(const std::string& p) override { return disk_.IsLink(p); }
        bool MakeDirectory(const std::string& p) override { return disk_.MakeDirectory(p); }
        bool Rename(const std::string& from, const std::string& to) override {
            return from != held_ && disk_.Rename(from, to);
        }
        bool RemoveFile(const std::string& p) override { return disk_.RemoveFile(p); }
        bool RemoveEmptyDirectory(const std::string& p) override { return disk_.RemoveEmptyDirectory(p); }
        bool RemoveTree(const std::string& p) override { return disk_.RemoveTree(p); }
        std::optional<std::string> Read(const std::string& p) override { return disk_.Read(p); }
        bool WriteAtomically(const std::string& p, std::string_view b) override {
            return disk_.WriteAtomically(p, b);
        }
        void Pause(int) override { ++pauses; }

      private:
        JournalFiles& disk_ = SystemJournalFiles();
        std::string held_;
    };
    HeldFiles held(JoinPath(program, "greet.dll"));
    const InstallReport report = InstallStaged(layout, kPackageFiles, kDeletions, held, InUseWait{3, 1});
    EXPECT_EQ(report.result, InstallResult::kRolledBack);
    EXPECT_EQ(report.failedPath, JoinPath(program, "greet.dll"));
    EXPECT_EQ(held.pauses, 3);
    EXPECT_EQ(Image(), kOldVersion);
}

TEST_F(InstallJournalTest, RefusesPathsThroughLinksOrOntoFoldersBeforeTouchingAnything) {
#ifndef _WIN32
    // A folder of the program that is a link to a folder outside it.
    const std::string outside = directory.File("outside");
    std::filesystem::create_directories(outside);
    std::filesystem::create_directory_symlink(outside, JoinPath(program, "plugins"));
    MakeFolder(layout.stagingDirectory, {{"plugins/evil.dll", "evil"}});
    EXPECT_EQ(InstallStaged(layout, {"plugins\\evil.dll"}, {}, SystemJournalFiles(), noWait).result,
              InstallResult::kRefused);
    EXPECT_TRUE(std::filesystem::is_empty(outside));
    std::filesystem::remove(JoinPath(program, "plugins"));
#endif
    // A file of the package where the program has a folder.
    MakeFolder(layout.stagingDirectory, {{"data", "a file"}});
    EXPECT_EQ(InstallStaged(layout, {"data"}, {}, SystemJournalFiles(), noWait).result,
              InstallResult::kRefused);
    // A file both delivered and deleted.
    EXPECT_EQ(InstallStaged(layout, {"hello.exe"}, {"HELLO.EXE"}, SystemJournalFiles(), noWait).result,
              InstallResult::kRefused);
    EXPECT_FALSE(testing::TestFileExists(layout.journalPath));
    EXPECT_EQ(ReadTestFile(JoinPath(program, "hello.exe")), "hello 1.0");
}

TEST_F(InstallJournalTest, RecoveryRemovesAnExtractionCutShortAndRefusesAStrangeJournal) {
    // Staged files without a journal: the install never began.
    EXPECT_EQ(RecoverInstall(layout, SystemJournalFiles(), noWait), RecoveryResult::kNothing);
    EXPECT_EQ(Image(), kOldVersion);

    std::filesystem::create_directories(layout.workDirectory);
    WriteTestFile(layout.journalPath, "pellmar install journal 1\nstate=moving\nreplace=..\\..\\x\n");
    EXPECT_EQ(RecoverInstall(layout, SystemJournalFiles(), noWait), RecoveryResult::kFailed);
    EXPECT_TRUE(testing::TestFileExists(layout.journalPath));
}

// A start (of the updater or of the program) settles the journal, but never while another
// process holds the install's lock: that one is moving files.
TEST_F(InstallJournalTest, AStartSettlesAnInterruptedInstallUnlessTheLockIsHeld) {
    KilledFiles killed(6);
    InstallStaged(layout, kPackageFiles, kDeletions, killed, noWait);
    ASSERT_EQ(JournalState(layout, SystemJournalFiles()), "moving");
    const FailureLog log = FailureLog::ToFile(directory.File("start.log"));
    {
        const std::optional<FileLock> updater = FileLock::Acquire(layout.lockPath, 1000);
        ASSERT_TRUE(updater);
        EXPECT_EQ(SettleInterruptedInstall(layout, 50, log), RecoveryResult::kNothing);
        EXPECT_EQ(JournalState(layout, SystemJournalFiles()), "moving");
    }
    EXPECT_EQ(SettleInterruptedInstall(layout, 1000, log), RecoveryResult::kRolledBack);
    EXPECT_EQ(Image(), kOldVersion);
    EXPECT_NE(ReadTestFile(directory.File("start.log")).find("the previous version was put back whole"),
              std::string::npos);
}

}  // namespace
}  // namespace pellmar
