// Where the updater goes and how it is started when the program's folder is or is not
// writable, and which folder the updater then replaces the program in.

#include "shared/UpdaterPlacement.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/support/TestDirectory.h"

namespace pellmar {
namespace {

const std::string kSeparator(1, kPathSeparator);
const std::string kProgramDirectory = "Programs" + kSeparator + "测试软件";
const std::string kLocalAppData = "Users" + kSeparator + "user" + kSeparator + "Local";

TEST(UpdaterPlacementTest, WritableFolderKeepsTheUpdaterBesideTheProgram) {
    // Whether a per-user folder is known does not matter then.
    for (const std::string& localAppData : {kLocalAppData, std::string()}) {
        const auto placement = DecideUpdaterPlacement(kProgramDirectory, true, localAppData);
        ASSERT_TRUE(placement);
        EXPECT_EQ(placement->updaterDirectory, kProgramDirectory);
        EXPECT_EQ(placement->workingDirectory, "") << "the start stays as it was: no working directory";
        EXPECT_EQ(placement->start, UpdaterStart::kOpen);
    }
}

TEST(UpdaterPlacementTest, ProtectedFolderSendsTheUpdaterToThePerUserFolderAndAsksForRights) {
    // One trailing separator of the per-user folder is not doubled.
    for (const std::string& localAppData : {kLocalAppData, kLocalAppData + kSeparator}) {
        const auto placement = DecideUpdaterPlacement(kProgramDirectory, false, localAppData);
        ASSERT_TRUE(placement);
        EXPECT_EQ(placement->updaterDirectory, kLocalAppData + kSeparator + "Pellmar");
        EXPECT_EQ(placement->workingDirectory, kProgramDirectory) << "the updater learns its target from it";
        EXPECT_EQ(placement->start, UpdaterStart::kElevated);
    }
}

TEST(UpdaterPlacementTest, ProtectedFolderWithoutAPerUserFolderCannotBeHandedOff) {
    EXPECT_FALSE(DecideUpdaterPlacement(kProgramDirectory, false, ""));
}

TEST(UpdaterPlacementTest, UpdaterReplacesTheProgramInItsOwnFolderUnlessOnlyTheWorkingDirectoryHoldsIt) {
    const std::string own = "Local" + kSeparator + "Pellmar";
    const std::string program = kProgramDirectory;
    struct Case {
        const char* what;
        std::set<std::string> existing;
        std::string workingDirectory;
        std::string expected;
    };
    const Case cases[] = {
        {"written beside the program", {own + kSeparator + "myapp.exe"}, program, own},
        {"beside it, another copy in the working directory",
         {own + kSeparator + "myapp.exe", program + kSeparator + "myapp.exe"},
         program,
         own},
        {"started from the per-user folder", {program + kSeparator + "myapp.exe"}, program, program},
        {"one trailing separator of the working directory",
         {program + kSeparator + "myapp.exe"},
         program + kSeparator,
         program},
        // The program's real name differs from its name on the command line: the new file is
        // put beside the updater, as it always was.
        {"neither folder holds the program", {}, program, own},
        {"no working directory", {program + kSeparator + "myapp.exe"}, "", own},
    };
    for (const Case& c : cases) {
        const auto exists = [&](std::string_view path) { return c.existing.count(std::string(path)) != 0; };
        EXPECT_EQ(UpdaterTargetDirectory(own, c.workingDirectory, "myapp", exists), c.expected) << c.what;
    }
}

TEST(UpdaterPlacementTest, WritableProbeLeavesNothingBehind) {
    testing::TestDirectory directory;
    EXPECT_TRUE(IsDirectoryWritable(directory.Path()));
    EXPECT_TRUE(IsDirectoryWritable(directory.Path() + kSeparator)) << "one trailing separator";
    for (const auto& entry : std::filesystem::directory_iterator(directory.Path())) {
        ADD_FAILURE() << "left behind: " << entry.path();
    }
    EXPECT_FALSE(IsDirectoryWritable(directory.File("missing")));
    EXPECT_FALSE(IsDirectoryWritable(directory.File("missing") + kSeparator + "deeper"));
}

}  // namespace
}  // namespace pellmar
