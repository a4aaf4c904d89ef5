// Putting the download in place: the order of attempts with scripted file operations, which
// can fail where real files cannot be made to.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "updater/MoveIntoPlace.h"

namespace pellmar {
namespace {

// Files as a map from path to content; each operation can be told to fail.
class ScriptedFiles final : public InstallOperations {
  public:
    // Fails while renameFailures is above zero, always when the source is "temp" and tempLocked is
    // set, and whenever the source is not in the map. Otherwise the destination takes the source's
    // content, replacing what was there, and the source is erased.
    bool RenameReplacing(const std::string& from, const std::string& to) override {
        log.push_back("rename " + from + " " + to);
        // The counter is lowered on every failure, whatever its cause, so with tempLocked set it
        // drops below zero and no longer fails renames by itself. Only renames from "temp" are
        // held by tempLocked, so the copy "target.new" can still be renamed.
        if (renameFailures > 0 || (from == "temp" && tempLocked) || !files.count(from)) {
            --renameFailures;
            return false;
        }
        files[to] = files[from];
        files.erase(from);
        return true;
    }
    // Refuses, and logs it, only when the source exists and its digest differs from the expected
    // one. A missing source falls through to RenameReplacing, which fails on it and gives
    // kNotRenamed.
    CheckedRename RenameIfDigestMatches(const std::string& from, const std::string& to,
                                        const Sha256Digest& expected) override {
        if (files.count(from) && Sha256Of(files[from]) != expected) {
            log.push_back("refuse " + from);
            return CheckedRename::kMismatch;
        }
        return RenameReplacing(from, to) ? CheckedRename::kRenamed : CheckedRename::kNotRenamed;
    }
    // The destination is written whether or not the copy fails, so a failed copy still leaves a
    // file behind for the code under test to remove.
    bool CopyToNewFile(const std::string& from, const std::string& to) override {
        log.push_back("copy " + from + " " + to);
        if (copyFails) {
            files[to] = "damaged";  // as a copy that breaks off midway leaves its destination
            return false;
        }
        // What another program wrote into the download meanwhile, or a copy that went wrong
        // without saying so.
        files[to] = copyWrites.value_or(files[from]);
        return true;
    }
    bool Remove(const std::string& path) override {
        log.push_back("remove " + path);
        return files.erase(path) > 0;
    }
    void Pause(int milliseconds) override { log.push_back("pause " + std::to_string(milliseconds)); }

    // Every test starts from a download "temp" holding "new" beside the program "target" holding
    // "old".
    std::map<std::string, std::string> files{{"temp", "new"}, {"target", "old"}};
    int renameFailures = 0;
    bool tempLocked = false;
    bool copyFails = false;
    std::optional<std::string> copyWrites;
    std::vector<std::string> log;
};

TEST(MoveIntoPlaceTest, RenamesOverTheOldProgramInOneStep) {
    ScriptedFiles files;
    EXPECT_EQ(MoveResult::kMoved, MoveIntoPlace("temp", "target", files));
    // The old content is gone and no temporary name remains, all done by a single rename.
    EXPECT_EQ(files.files, (std::map<std::string, std::string>{{"target", "new"}}));
    EXPECT_EQ(files.log, std::vector<std::string>{"rename temp target"});
}

TEST(MoveIntoPlaceTest, RetriesWhileTheOldProgramIsStillClosing) {
    ScriptedFiles files;
    files.renameFailures = 3;
    // With {20, 250}, each of the three scripted failures is followed by a 250 ms pause, and the
    // fourth attempt succeeds.
    EXPECT_EQ(MoveResult::kMoved, MoveIntoPlace("temp", "target", files, {20, 250}));
    EXPECT_EQ(files.files, (std::map<std::string, std::string>{{"target", "new"}}));
    EXPECT_EQ(files.log,
              (std::vector<std::string>{"rename temp target", "pause 250", "rename temp target", "pause 250",
                                        "rename temp target", "pause 250", "rename temp target"}));
}

TEST(MoveIntoPlaceTest, GivesUpAfterTheRetriesAndLeavesBothFiles) {
    ScriptedFiles files;
    files.renameFailures = 1000;
    EXPECT_EQ(MoveResult::kFailed, MoveIntoPlace("temp", "target", files, {4, 250}));
    EXPECT_EQ(files.files, (std::map<std::string, std::string>{{"temp", "new"}, {"target", "old"}}));
    int renames = 0;
    for (const std::string& entry : files.log) {
        renames += entry.rfind("rename temp", 0) == 0;
    }
    // The count is one first attempt plus the four retries that {4, 250} allows, and the map shows
    // that neither file was touched.
    EXPECT_EQ(renames, 5);
}

TEST(MoveIntoPlaceTest, CopiesBesideTheTargetWhenTheDownloadCannotBeRenamed) {
    ScriptedFiles files;
    files.tempLocked = true;
    // With {1, 10}, the first rename fails, then a 10 ms pause and one retry. After that the copy
    // made beside the target is renamed over it, and the download is removed.
    EXPECT_EQ(MoveResult::kMoved, MoveIntoPlace("temp", "target", files, {1, 10}));
    EXPECT_EQ(files.files, (std::map<std::string, std::string>{{"target", "new"}}));
    EXPECT_EQ(files.log,
              (std::vector<std::string>{"rename temp target", "pause 10", "rename temp target",
                                        "copy temp target.new", "rename target.new target", "remove temp"}));
}

TEST(MoveIntoPlaceTest, AFailedCopyNeverTouchesTheOldProgram) {
    ScriptedFiles files;
    files.tempLocked = true;
    files.copyFails = true;
    EXPECT_EQ(MoveResult::kFailed, MoveIntoPlace("temp", "target", files, {0, 10}));
    // The expected map has no "target.new", so the damaged half copy must be removed as well.
    EXPECT_EQ(files.files, (std::map<std::string, std::string>{{"temp", "new"}, {"target", "old"}}));
}

TEST(MoveIntoPlaceTest, ACopyThatCannotReplaceTheTargetIsRemoved) {
    ScriptedFiles files;
    files.tempLocked = true;
    files.renameFailures = 1000;
    // With no retries, the rename of temp fails and the copy to target.new succeeds. Its rename
    // over target then fails on the remaining scripted failures, so removing the copy is the last
    // step.
    EXPECT_EQ(MoveResult::kFailed, MoveIntoPlace("temp", "target", files, {0, 10}));
    EXPECT_EQ(files.files, (std::map<std::string, std::string>{{"temp", "new"}, {"target", "old"}}));
    EXPECT_EQ(files.log.back(), "remove target.new");
}

// With a digest, the bytes that are put in place decide, on either path: the download renamed,
// or the copy made of it when it could not be renamed.
TEST(MoveIntoPlaceTest, OnlyBytesWithTheExpectedDigestAreEverInstalled) {
    const Sha256Digest published = *Sha256Of("new");
    struct Case {
        const char* name;
        std::string temp;
        bool tempLocked;
        std::optional<std::string> copyWrites;
        MoveResult result;
        std::map<std::string, std::string> after;
    };
    const Case cases[] = {
        {"the download as published", "new", false, {}, MoveResult::kMoved, {{"target", "new"}}},
        {"a download that is not the published file",
         "evil",
         false,
         {},
         MoveResult::kDigestMismatch,
         {{"temp", "evil"}, {"target", "old"}}},
        {"the copy of a good download", "new", true, {}, MoveResult::kMoved, {{"target", "new"}}},
        // The trap: the download is as published, but the copy that would be installed is not.
        {"a copy that differs from the checked download",
         "new",
         true,
         "evil",
         MoveResult::kDigestMismatch,
         {{"temp", "new"}, {"target", "old"}}},
    };
    for (const Case& c : cases) {
        ScriptedFiles files;
        files.files["temp"] = c.temp;
        files.tempLocked = c.tempLocked;
        files.copyWrites = c.copyWrites;
        // In the fourth case the download passes the check but its copy holds "evil". The expected
        // map keeps the old target and has no copy, so the digest must be checked on the copy
        // itself before it replaces the target.
        EXPECT_EQ(MoveIntoPlace("temp", "target", files, {1, 10}, published), c.result) << c.name;
        EXPECT_EQ(files.files, c.after) << c.name;
    }
}

}  // namespace
}  // namespace pellmar
