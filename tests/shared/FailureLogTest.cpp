// The failure log: one line per failure with the operation and the reason, and the cap that
// keeps one older file.

#include "shared/FailureLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "shared/Files.h"
#include "tests/support/TestDirectory.h"

namespace pellmar {
namespace {

std::size_t LineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(FailureLogTest, ALineHoldsTheTimeTheOperationAndTheSystemsReason) {
    testing::TestDirectory directory;
    const FailureLog log = FailureLog::ToFile(directory.File("program.log"));
    log.WriteSystemError("opening the file", 2);  // "file not found" on both systems
    const std::string text = testing::ReadTestFile(log.Path());
    ASSERT_EQ(LineCount(text), 1u) << text;
    // "YYYY-MM-DD hh:mm:ss opening the file: error 2: <the system's text>\n"
    ASSERT_GT(text.size(), 20u);
    EXPECT_EQ(text[4], '-');
    EXPECT_EQ(text[13], ':');
    EXPECT_EQ(text.substr(19, 28), " opening the file: error 2: ");
    EXPECT_GT(text.size(), 19u + 28u + 1u) << "the system's text is missing";
    EXPECT_EQ(text.back(), '\n');
}

TEST(FailureLogTest, NoSystemErrorIsSaidSo) {
    EXPECT_EQ(DescribeSystemError(0), "no system error");
}

TEST(FailureLogTest, TheCapMovesTheFullFileAsideAndKeepsOneOlder) {
    testing::TestDirectory directory;
    const std::string path = directory.File("capped.log");
    const FailureLog log = FailureLog::ToFile(path, 100);
    // Each line is 20 (time) + 30 = 50 bytes: two fill the file, the third moves it aside.
    const std::string failure(29, 'a');
    log.Write(failure);
    log.Write(failure);
    EXPECT_FALSE(PathExists(path + ".old"));
    EXPECT_EQ(FileSize(path), 100u);
    log.Write("third" + failure.substr(5));
    EXPECT_EQ(LineCount(testing::ReadTestFile(path + ".old")), 2u);
    EXPECT_EQ(LineCount(testing::ReadTestFile(path)), 1u);
    log.Write(failure);
    log.Write("fifth" + failure.substr(5));  // the older file is replaced, never a third kept
    const std::string older = testing::ReadTestFile(path + ".old");
    EXPECT_NE(older.find("third"), std::string::npos) << older;
    EXPECT_EQ(testing::ReadTestFile(path).find("fifth"), 20u);
    EXPECT_FALSE(PathExists(path + ".old.old"));
}

TEST(FailureLogTest, LinesFromManyThreadsStayWhole) {
    testing::TestDirectory directory;
    const FailureLog log = FailureLog::ToFile(directory.File("threads.log"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([log, t] {
            for (int i = 0; i < 50; ++i) {
                log.Write("thread " + std::to_string(t), std::string(40, static_cast<char>('a' + t)));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const std::string text = testing::ReadTestFile(log.Path());
    EXPECT_EQ(LineCount(text), 200u);
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        EXPECT_EQ(end - start, 19u + 1u + 8u + 2u + 40u) << text.substr(start, end - start);
        start = end + 1;
    }
}

TEST(FailureLogTest, ALogWithoutAPlaceWritesNothing) {
    const FailureLog nowhere;
    nowhere.Write("anything", "at all");
    EXPECT_EQ(nowhere.Path(), "");
}

}  // namespace
}  // namespace pellmar
