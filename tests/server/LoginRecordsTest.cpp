// Login records: time texts, the line format, safe file names and appending to kept-open files.

#include "server/LoginRecords.h"

#include <gtest/gtest.h>

#include "tests/support/TestDirectory.h"

namespace pellmar {
namespace {

// The form number picks the layout: the default and 0 give packed date and time, 1 the date alone,
// 2 the time alone, 3 date and time joined by a dash, and 4 the readable form. Numbers outside 0
// to 4, such as 5 and -1, give an empty text rather than falling back to a default form.
TEST(TimeText, GivesEveryForm) {
    const LocalDateTime time{2021, 3, 3, 9, 5, 7};
    EXPECT_EQ(TimeText(time), "20210303090507");
    EXPECT_EQ(TimeText(time, 0), "20210303090507");
    EXPECT_EQ(TimeText(time, 1), "20210303");
    EXPECT_EQ(TimeText(time, 2), "090507");
    EXPECT_EQ(TimeText(time, 3), "20210303-090507");
    EXPECT_EQ(TimeText(time, 4), "2021-03-03 09:05:07");
    EXPECT_EQ(TimeText(time, 5), "");
    EXPECT_EQ(TimeText(time, -1), "");
    EXPECT_EQ(TimeText({1999, 12, 31, 23, 59, 58}, 4), "1999-12-31 23:59:58");
}

// The clock's value is unknown here, so only the fixed shape of form 4 is checked: 19 characters,
// a dash after the four-digit year at index 4, a space at index 10 and a colon at index 16.
TEST(TimeText, CurrentTimeHasTheShapeOfForm4) {
    std::string text = TimeText(CurrentLocalTime(), 4);
    ASSERT_EQ(text.size(), 19u);
    EXPECT_EQ(text[4], '-');
    EXPECT_EQ(text[10], ' ');
    EXPECT_EQ(text[16], ':');
}

// A line is the form-4 time, then exactly three spaces, then the client text exactly as it was
// given.
TEST(LoginRecords, LineIsTimeThreeSpacesAndClient) {
    EXPECT_EQ(LoginRecordLine({2021, 3, 3, 9, 5, 7}, "127.0.0.1:50123"),
              "2021-03-03 09:05:07   127.0.0.1:50123");
}

// A safe name cannot leave the record directory or name a reserved device. "COM10", "CONSOLE", a
// leading dot and ".." inside a name are all accepted, and so is the empty name.
TEST(LoginRecords, OnlyNamesThatStayInsideTheDirectoryAreSafe) {
    const char* safe[] = {"", "测试软件", "abc.exe", "a b", ".hidden", "CONSOLE", "COM10", "x..y",
                          // GBK characters whose trail byte is "\" or "|" are whole characters.
                          "\x95\x5c", "\x81\x7c"};
    for (const char* name : safe) {
        EXPECT_TRUE(IsSafeLoginRecordName(name)) << name;
    }
    // Refused names include separators, a drive colon, names made only of dots, and device names
    // in any case, with an extension or with a space before it. Control characters and < > " | ? *
    // are also refused. The last name is a whole two-byte character followed by a real backslash,
    // so a trail byte is passed over only when a lead byte comes before it.
    const char* unsafe[] = {"a/b",     "a\\b", "c:x",      "..",     ".",    "...",       "CON",   "nul",
                            "Aux.txt", "com1", "LPT9.log", "con .x", "a\rb", "tab\there", "a\x7f", "a<b",
                            "a>b",     "a\"b", "a|b",      "a?b",    "a*b",  "\x81\x41\\"};
    for (const char* name : unsafe) {
        EXPECT_FALSE(IsSafeLoginRecordName(name)) << name;
    }
}

// Two opens of one name give distinct positive handles onto the same file. Writes land in call
// order, each ending in CRLF. Bad handles are refused, and both the earlier content and a later
// instance over the same prefix keep appending.
TEST(LoginRecords, AppendsLinesToKeptOpenFilesAndNeverTruncates) {
    testing::TestDirectory directory;
    const std::string prefix = directory.Path() + kPathSeparator;
    // A line written before any open proves that opening appends instead of truncating.
    ASSERT_TRUE(WriteNewFile(prefix + "app.txt", "earlier line\r\n"));
    {
        LoginRecordFiles files(prefix);
        int first = files.OpenLoginRecordFile("app");
        int second = files.OpenLoginRecordFile("app");  // the same name added again
        ASSERT_GT(first, 0);
        ASSERT_GT(second, 0);
        EXPECT_NE(first, second);
        EXPECT_TRUE(files.WriteLoginRecord(first, "one"));
        EXPECT_TRUE(files.WriteLoginRecord(second, "two"));
        EXPECT_TRUE(files.WriteLoginRecord(first, "three"));
        // Handle 0, a negative handle and a number that was never issued are all refused without
        // touching any file.
        EXPECT_FALSE(files.WriteLoginRecord(0, "never"));
        EXPECT_FALSE(files.WriteLoginRecord(-3, "never"));
        EXPECT_FALSE(files.WriteLoginRecord(99, "never"));
        // Readable while the server holds it.
        EXPECT_EQ(ReadWholeFile(prefix + "app.txt"), "earlier line\r\none\r\ntwo\r\nthree\r\n");
    }
    // Leaving the block destroyed the first object. A new one over the same directory must still
    // append after everything written so far.
    LoginRecordFiles restarted(prefix);
    int handle = restarted.OpenLoginRecordFile("app");
    ASSERT_TRUE(restarted.WriteLoginRecord(handle, "after restart"));
    EXPECT_EQ(ReadWholeFile(prefix + "app.txt"), "earlier line\r\none\r\ntwo\r\nthree\r\nafter restart\r\n");
}

TEST(LoginRecords, UnsafeNamesAndMissingDirectoriesGiveNoFile) {
    testing::TestDirectory directory;
    const std::string prefix = directory.Path() + kPathSeparator;
    LoginRecordFiles files(prefix);
    // A parent reference and a drive colon both give handle 0, the value meaning no file, and
    // PathOf gives an empty path. The check below confirms that nothing was created one level up.
    EXPECT_EQ(files.OpenLoginRecordFile("../escape"), 0);
    EXPECT_EQ(files.OpenLoginRecordFile("a:b"), 0);
    EXPECT_EQ(files.PathOf("../escape"), "");
    EXPECT_FALSE(PathExists(directory.Path() + kPathSeparator + ".." + kPathSeparator + "escape.txt"));

    // The empty name is an ordinary name: its file is ".txt".
    EXPECT_GT(files.OpenLoginRecordFile(""), 0);
    EXPECT_TRUE(PathExists(prefix + ".txt"));

    // The prefix names a directory that does not exist; opening does not create it and gives 0.
    LoginRecordFiles missing(JoinPath(directory.Path(), "absent") + kPathSeparator);
    EXPECT_EQ(missing.OpenLoginRecordFile("app"), 0);
}

}  // namespace
}  // namespace pellmar
