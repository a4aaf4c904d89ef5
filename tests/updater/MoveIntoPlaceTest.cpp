// Putting the download in place: the order of attempts with scripted file operations, which
// can fail where real files cannot be made to.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "updater/MoveIntoPlace.h"

namespace pellmar {
namespace {

// Files as a map from path to content; each operation can be told to fail.
class ScriptedFiles final : public InstallOperations {
  public:
    bool RenameReplacing(const std::string& from, const std::string& to) override {
        log.push_back("rename " + from + " " + to);
        if (renameFailures > 0 || (from == "temp" && tempLocked) || !files.count(from)) {
            --renameFailures;
            return false;
        }
        files[to] = files[from];
        files.erase(from);
        return true;
    }
    bool CopyToNewFile(const std::string& from, const std::string& to) override {
        log.push_back("copy " + from + " " + to);
        if (copyFails) {
            files[to] = "damaged";  // as a copy that breaks off midway leaves its destination
            return false;
        }
        files[to] = files[from];
        return true;
    }
    bool Remove(const std::string& path) override {
        log.push_back("remove " + path);
        return files.erase(path) > 0;
    }
    void Pause(int milliseconds) override { log.push_back("pause " + std::to_string(milliseconds)); }

    std::map<std::string, std::string> files{{"temp", "new"}, {"target", "old"}};
    int renameFailures = 0;
    bool tempLocked = false;
    bool copyFails = false;
    std::vector<std::string> log;
};

TEST(MoveIntoPlaceTest, RenamesOverTheOldProgramInOneStep) {
    ScriptedFiles files;
    EXPECT_TRUE(MoveIntoPlace("temp", "target", files));
    EXPECT_EQ(files.files, (std::map<std::string, std::string>{{"target", "new"}}));
    EXPECT_EQ(files.log, std::vector<std::string>{"rename temp target"});
}

TEST(MoveIntoPlaceTest, RetriesWhileTheOldProgramIsStillClosing) {
    ScriptedFiles files;
    files.renameFailures = 3;
    EXPECT_TRUE(MoveIntoPlace("temp", "target", files, {20, 250}));
    EXPECT_EQ(files.files, (std::map<std::string, std::string>{{"target", "new"}}));
    EXPECT_EQ(files.log,
              (std::vector<std::string>{"rename temp target", "pause 250", "rename temp target", "pause 250",
                                        "rename temp target", "pause 250", "rename temp target"}));
}

TEST(MoveIntoPlaceTest, GivesUpAfterTheRetriesAndLeavesBothFiles) {
    ScriptedFiles files;
    files.renameFailures = 1000;
    EXPECT_FALSE(MoveIntoPlace("temp", "target", files, {4, 250}));
    EXPECT_EQ(files.files, (std::map<std::string, std::string>{{"temp", "new"}, {"target", "old"}}));
    int renames = 0;
    for (const std::string& entry : files.log) {
        renames += entry.rfind("rename temp", 0) == 0;
    }
    EXPECT_EQ(renames, 5);
}

TEST(MoveIntoPlaceTest, CopiesBesideTheTargetWhenTheDownloadCannotBeRenamed) {
    ScriptedFiles files;
    files.tempLocked = true;
    EXPECT_TRUE(MoveIntoPlace("temp", "target", files, {1, 10}));
    EXPECT_EQ(files.files, (std::map<std::string, std::string>{{"target", "new"}}));
    EXPECT_EQ(files.log,
              (std::vector<std::string>{"rename temp target", "pause 10", "rename temp target",
                                        "copy temp target.new", "rename target.new target", "remove temp"}));
}

TEST(MoveIntoPlaceTest, AFailedCopyNeverTouchesTheOldProgram) {
    ScriptedFiles files;
    files.tempLocked = true;
    files.copyFails = true;
    EXPECT_FALSE(MoveIntoPlace("temp", "target", files, {0, 10}));
    EXPECT_EQ(files.files, (std::map<std::string, std::string>{{"temp", "new"}, {"target", "old"}}));
}

TEST(MoveIntoPlaceTest, ACopyThatCannotReplaceTheTargetIsRemoved) {
    ScriptedFiles files;
    files.tempLocked = true;
    files.renameFailures = 1000;
    EXPECT_FALSE(MoveIntoPlace("temp", "target", files, {0, 10}));
    EXPECT_EQ(files.files, (std::map<std::string, std::string>{{"temp", "new"}, {"target", "old"}}));
    EXPECT_EQ(files.log.back(), "remove target.new");
}

}  // namespace
}  // namespace pellmar
