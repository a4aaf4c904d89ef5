// Path joining and the append-only file: the parts of the file functions shared by every
// platform.

#include "shared/Files.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "tests/support/TestDirectory.h"

namespace pellmar {
namespace {

const std::string kSeparator(1, kPathSeparator);

// GBK 95 5C: a double-byte character whose trail byte has the value of "\".
constexpr char kTrailBackslash[] = "\x95\x5C";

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
        EXPECT_EQ(JoinPath(c.directory, c.name), c.joined) << c.directory;
    }
}

// Both rules drop the directory; they differ in the dot they cut at.
TEST(FilesTest, FileNameStemsCutAtTheirDot) {
    struct Case {
        std::string path;
        std::string beforeFirstDot;
        std::string beforeLastDot;
    };
    const Case cases[] = {
        {"D:\\工具\\demo.setup.exe", "demo", "demo.setup"},
        {"C:\\Apps\\client-shell.exe", "client-shell", "client-shell"},
        {"测试软件.exe", "测试软件", "测试软件"},
        {"C:\\a.b\\name", "name", "name"},
        {"/opt/a.b/hello", "hello", "hello"},
        {"noext", "noext", "noext"},
        // A hidden file's name begins with its dot: no extension for the last-dot rule.
        {"C:\\x\\.hidden", "", ".hidden"},
        {"dir\\", "", ""},
        {"", "", ""},
        // 乗 (81 5C) ends in the byte of "\": it is no directory separator.
        {"\x81\x5c.exe", "\x81\x5c", "\x81\x5c"},
        // 甠 (AE 2E) ends in the byte of ".": it is no dot.
        {"C:\\x\\\xae\x2e"
         "ab.exe",
         "\xae\x2e"
         "ab",
         "\xae\x2e"
         "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileNameBeforeFirstDot(c.path), c.beforeFirstDot);
        EXPECT_EQ(FileNameBeforeLastDot(c.path), c.beforeLastDot);
    }
}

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

TEST(FilesTest, AppendFileMovesItsHandle) {
    testing::TestDirectory directory;
    const std::string first = directory.File("first.txt");
    const std::string second = directory.File("second.txt");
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
        AppendFile& same = file;
        file = std::move(same);
        EXPECT_TRUE(file.IsOpen());
        EXPECT_TRUE(file.Append("c"));
    }
    EXPECT_EQ(ReadWholeFile(first), "a");
    EXPECT_EQ(ReadWholeFile(second), "bc");
}

// The download's file: opened for one writer, cut to the offset asked for, so that what is
// appended lands there whatever the file held; a file too short to continue is left alone.
TEST(FilesTest, AnExclusiveFileKeepsTheAskedBytesAndAppendsAfterThem) {
    testing::TestDirectory directory;
    const std::string path = directory.File("app.exe.tmp");
    struct Case {
        std::optional<std::string> before;  // nullopt: no file
        std::uint64_t keep;
        bool opens;
        std::string after;  // once "+" is appended
    } cases[] = {
        {std::nullopt, 0, true, "+"},
        {"abcdef", 0, true, "+"},
        {"abcdef", 6, true, "abcdef+"},
        // A longer file (another writer went on after the offset was read) is cut back.
        {"abcdef", 4, true, "abcd+"},
        {"abc", 4, false, "abc"},
    };
    for (const Case& c : cases) {
        RemoveFile(path);
        if (c.before) {
            ASSERT_TRUE(WriteNewFile(path, *c.before));
        }
        {
            std::optional<AppendFile> file = AppendFile::OpenExclusive(path, c.keep);
            EXPECT_EQ(file.has_value(), c.opens) << c.after;
            if (file) {
                EXPECT_TRUE(file->Append("+"));
                EXPECT_TRUE(file->FlushAndClose());
            }
        }
        EXPECT_EQ(ReadWholeFile(path).value_or("(none)"), c.after);
    }
}

// While one writer or one installer holds the download, no second writer gets it: two updaters
// for one program never write the same file, and a file being checked for installing cannot
// change.
TEST(FilesTest, AHeldFileHasOneWriterAndNoWriterWhileItIsRead) {
    testing::TestDirectory directory;
    const std::string path = directory.File("app.exe.tmp");
    {
        std::optional<AppendFile> writer = AppendFile::OpenExclusive(path, 0);
        ASSERT_TRUE(writer);
        EXPECT_TRUE(writer->Append("first"));
        EXPECT_FALSE(AppendFile::OpenExclusive(path, 0));
        EXPECT_FALSE(AppendFile::OpenExclusive(path, 5));
        EXPECT_FALSE(HeldFile::Open(path));
        EXPECT_TRUE(writer->FlushAndClose());
    }
    std::optional<HeldFile> held = HeldFile::Open(path);
    ASSERT_TRUE(held);
    EXPECT_FALSE(AppendFile::OpenExclusive(path, 0));
    std::string read;
    EXPECT_TRUE(held->ReadInPieces([&read](std::string_view piece) { read += piece; }));
    EXPECT_EQ(read, "first");
    EXPECT_EQ(ReadWholeFile(path), "first");
}

// The file that was read is the file that is renamed, over an existing one, and it is read from
// its first byte each time.
TEST(FilesTest, AHeldFileIsRenamedAsItWasRead) {
    testing::TestDirectory directory;
    const std::string path = directory.File("app.exe.tmp");
    const std::string target = directory.File("app.exe");
    ASSERT_TRUE(WriteNewFile(path, "new program"));
    ASSERT_TRUE(WriteNewFile(target, "old program"));
    std::optional<HeldFile> held = HeldFile::Open(path);
    ASSERT_TRUE(held);
    for (int pass = 0; pass < 2; ++pass) {
        std::string read;
        EXPECT_TRUE(held->ReadInPieces([&read](std::string_view piece) { read += piece; }));
        EXPECT_EQ(read, "new program");
    }
    EXPECT_TRUE(held->RenameOver(target));
    held.reset();
    EXPECT_EQ(ReadWholeFile(target), "new program");
    EXPECT_FALSE(PathExists(path));
    EXPECT_FALSE(HeldFile::Open(directory.File("absent")));
}

#ifndef _WIN32
// A link at the download's name is never written through nor installed; and a file put at the
// held file's name after it was read is not renamed in its place.
TEST(FilesTest, LinksAndSwappedFilesAreRefused) {
    testing::TestDirectory directory;
    const std::string victim = directory.File("victim");
    const std::string link = directory.File("app.exe.tmp");
    ASSERT_TRUE(WriteNewFile(victim, "precious"));
    ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
    EXPECT_FALSE(AppendFile::OpenExclusive(link, 0));
    EXPECT_FALSE(HeldFile::Open(link));
    EXPECT_EQ(ReadWholeFile(victim), "precious");

    const std::string path = directory.File("other.tmp");
    ASSERT_TRUE(WriteNewFile(path, "checked"));
    std::optional<HeldFile> held = HeldFile::Open(path);
    ASSERT_TRUE(held);
    ASSERT_TRUE(RemoveFile(path));
    ASSERT_TRUE(WriteNewFile(path, "swapped"));
    EXPECT_FALSE(held->RenameOver(directory.File("app.exe")));
    EXPECT_FALSE(PathExists(directory.File("app.exe")));
}
#endif

#ifdef _WIN32
// A folder that the system names with characters GBK lacks (here Hangul) reaches the program as
// GBK with "?" in their place; the files in it are still found, created and renamed, with the
// folder's own name, and the GBK names of the files come out as their characters.
TEST(FilesTest, FolderNamedWithCharactersGbkLacksIsStillFound) {
    wchar_t temp[MAX_PATH] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    const std::wstring directory = std::wstring(temp) + L"pellmar-\uD55C\uAD6D-\u6D4B\u8BD5-" +
                                   std::to_wstring(::testing::UnitTest::GetInstance()->random_seed());
    ASSERT_TRUE(CreateDirectoryW(directory.c_str(), nullptr)) << GetLastError();
    const std::string folder = PathFromSystem(directory);
    EXPECT_NE(folder.find("pellmar-?"
                          "?-测试-"),
              std::string::npos)
        << folder;
    EXPECT_TRUE(PathExists(folder));

    const std::string file = JoinPath(folder, "软件.exe.tmp");
    EXPECT_TRUE(WriteNewFile(file, "new"));
    EXPECT_EQ(FileSize(file), 3u);
    EXPECT_TRUE(RenameReplacing(file, JoinPath(folder, "软件.exe")));
    EXPECT_EQ(ReadWholeFile(JoinPath(folder, "软件.exe")), "new");
    const std::wstring program = directory + L"\\\u8F6F\u4EF6.exe";
    EXPECT_NE(GetFileAttributesW(program.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(CreateOneDirectory(JoinPath(folder, "记录")));
    const std::wstring records = directory + L"\\\u8BB0\u5F55";
    EXPECT_TRUE(RemoveDirectoryW(records.c_str()));

    // A program named with such characters, whose name reached another program in GBK: its
    // file is found by the "?" pattern, and the download beside it keeps its name too. With two
    // files that fit, none is guessed.
    const std::wstring hangulProgram = directory + L"\\\uD55C.exe";
    ASSERT_TRUE(
        CloseHandle(CreateFileW(hangulProgram.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr)));
    const std::string passedOn = JoinPath(folder, "?.exe");
    LearnSystemName(passedOn);
    EXPECT_EQ(SystemPath(passedOn), hangulProgram);
    EXPECT_TRUE(WriteNewFile(passedOn + ".tmp", "download"));
    EXPECT_TRUE(RenameReplacing(passedOn + ".tmp", passedOn));
    EXPECT_EQ(ReadWholeFile(passedOn), "download");
    EXPECT_EQ(SystemPath(JoinPath(folder, "?.dll")), directory + L"\\?.dll");
    for (const wchar_t* name : {L"\uAD6D.txt", L"\uAD6E.txt"}) {
        ASSERT_TRUE(CloseHandle(CreateFileW((directory + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr,
                                            CREATE_NEW, 0, nullptr)));
    }
    const std::string ambiguous = JoinPath(folder, "?.txt");
    LearnSystemName(ambiguous);
    EXPECT_EQ(SystemPath(ambiguous), directory + L"\\?.txt") << "one of two was guessed";

    for (const wchar_t* name : {L"\uD55C.exe", L"\uAD6D.txt", L"\uAD6E.txt"}) {
        EXPECT_TRUE(DeleteFileW((directory + L"\\" + name).c_str()));
    }
    EXPECT_TRUE(DeleteFileW(program.c_str()));
    EXPECT_TRUE(RemoveDirectoryW(directory.c_str()));
}
#endif

}  // namespace
}  // namespace pellmar
