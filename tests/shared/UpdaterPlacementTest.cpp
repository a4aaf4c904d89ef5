// Whether the program's folder is writable: found by a probe that leaves nothing behind.

#include "shared/UpdaterPlacement.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/TestDirectory.h"

namespace pellmar {
namespace {

const std::string kSeparator(1, kPathSeparator);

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
