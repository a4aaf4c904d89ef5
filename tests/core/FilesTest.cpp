// Path joining and the append-only file: the parts of the file functions shared by every
// platform.

#include "shared/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace pellmar {
namespace {

// The platform separator as a one-character string, so cases can be built with +.
const std::string kSeparator(1, kPathSeparator);

// GBK 95 5C: a double-byte character whose trail byte has the value of "\".
constexpr char kTrailBackslash[] = "\x95\x5C";

// Whichever separator the directory already ends with, slash or the platform's, is kept and no
// second one is added. An empty directory leaves the name alone.
TEST(FilesTest, JoinPathPutsOneSeparatorBetween) {
    struct Case {
        std::string directory, name, joined;
    } cases[] = {
        {"dir", "name.txt", "dir" + kSeparator + "name.txt"},
        {"dir" + kSeparator, "name.txt", "dir" + kSeparator + "name.txt"},
        {"dir/", "name.txt", "dir/name.txt"},
        {"", "name.txt", "name.txt"},
        // The character ends the directory; its trail byte is no separator.
        {std::string("dir") + kTrailBackslash, "name.txt",
         std::string("dir") + kTrailBackslash + kSeparator + "name.txt"},
    };
    for (const Case& c : cases) {
        // The directory is streamed into the failure message to show which case failed.
        EXPECT_EQ(JoinPath(c.directory, c.name), c.joined) << c.directory;
    }
}

// Only a separator after other characters is removed, so "/" alone stays. The GBK character's
// trailing 0x5C byte is not taken for a backslash.
TEST(FilesTest, WithoutTrailingSeparatorRemovesOne) {
    struct Case {
        std::string path, result;
    } cases[] = {
        {"dir" + kSeparator, "dir"},
        {"dir/", "dir"},
        {"dir", "dir"},
        {"/", "/"},
        {"", ""},
        {std::string("dir") + kTrailBackslash, std::string("dir") + kTrailBackslash},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WithoutTrailingSeparator(c.path), c.result) << c.path;
    }
}

// Checks three things: a moved-from file refuses appends, move assignment closes the target's old
// file, and self-move assignment keeps the file open.
TEST(FilesTest, AppendFileMovesItsHandle) {
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() /
        ("pellmar-files-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(directory);
    const std::string first = JoinPath(directory.string(), "first.txt");
    const std::string second = JoinPath(directory.string(), "second.txt");
    {
        std::optional<AppendFile> opened = AppendFile::Open(first);
        ASSERT_TRUE(opened && opened->IsOpen());
        AppendFile file(std::move(*opened));
        EXPECT_FALSE(opened->IsOpen());
        EXPECT_FALSE(opened->Append("lost"));
        EXPECT_TRUE(file.Append("a"));

        std::optional<AppendFile> other = AppendFile::Open(second);
        ASSERT_TRUE(other);
        file = std::move(*other);  // closes first.txt
        EXPECT_FALSE(other->IsOpen());
        EXPECT_TRUE(file.Append("b"));
        // The reference names the same object, so the next assignment is a self-move, which must
        // leave the file usable.
        AppendFile& same = file;
        file = std::move(same);
        EXPECT_TRUE(file.IsOpen());
        EXPECT_TRUE(file.Append("c"));
    }
    // first.txt holds only "a": "lost" was refused by the moved-from object, and "b" and "c" went
    // to second.txt after the move assignment.
    EXPECT_EQ(ReadWholeFile(first), "a");
    EXPECT_EQ(ReadWholeFile(second), "bc");
    std::filesystem::remove_all(directory);
}

}  // namespace
}  // namespace pellmar
