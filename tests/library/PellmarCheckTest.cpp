// PellmarCheck against servers on loopback: the settings' time-out bounds the whole check (a
// server slower than it counts as not reached, one within it is heard), and a server that
// cannot be reached leaves a line in the program's failure log.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "include/pellmar.h"
#include "shared/FailureLog.h"
#include "shared/Files.h"
#include "shared/UpdateQuery.h"
#include "tests/support/LoopbackServer.h"

namespace pellmar {
namespace {

// Reads the query and answers with the record after `delayMilliseconds`, or not at all when the
// server stops first.
testing::ConnectionHandler AnswerAfter(unsigned delayMilliseconds) {
    return [delayMilliseconds](testing::LoopbackConnection& connection) {
        connection.ReadRequest();
        for (unsigned waited = 0; waited < delayMilliseconds; waited += 10) {
            if (connection.Stopping()) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        connection.Send(BuildUpdateReply("app□2.0□0□http://h/app.exe□□", "80706"));
        connection.CloseOrderly();
    };
}

PellmarSettings Settings(const std::string& port) {
    PellmarSettings settings{};
    settings.size = sizeof settings;
    settings.recordSize = sizeof(PellmarRecord);
    settings.port = port.c_str();
    settings.applicationName = "app";
    settings.currentVersion = "1.0";
    return settings;
}

TEST(PellmarCheck, AServerSlowerThanTheTimeoutIsNotReached) {
    struct Case {
        unsigned timeoutMilliseconds;
        unsigned delayMilliseconds;
        int answered;
    };
    // The slow server answers within the default of 5 s, so only a time-out that is passed on
    // gives up on it.
    const Case cases[] = {{1000, 4000, 0}, {0, 0, 1}, {20000, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeoutMilliseconds);
        testing::LoopbackServer server(AnswerAfter(c.delayMilliseconds));
        const std::string port = std::to_string(server.Port());
        PellmarSettings settings = Settings(port);
        settings.timeoutMilliseconds = c.timeoutMilliseconds;
        PellmarRecord record;
        ASSERT_EQ(PellmarCheck(&settings, &record), PELLMAR_OK);
        EXPECT_EQ(record.answered, c.answered);
        EXPECT_EQ(record.hasRecord, c.answered);
    }
}

// The log is "<program>.log" in the user's Pellmar folder: here the test program's own name.
TEST(PellmarCheck, AnUnreachableServerLeavesOneLineInTheProgramsLog) {
    const std::string logPath =
        JoinPath(UserFailureLogFolder(), FileNameBeforeLastDot(ExecutablePath()) + ".log");
    const std::string before = ReadWholeFile(logPath).value_or("");
    const std::string port = std::to_string(testing::UnusedPort());
    const PellmarSettings settings = Settings(port);
    PellmarRecord record;
    ASSERT_EQ(PellmarCheck(&settings, &record), PELLMAR_OK);
    ASSERT_EQ(record.answered, 0);

    const std::string after = ReadWholeFile(logPath).value_or("");
    ASSERT_GT(after.size(), before.size()) << logPath;
    const std::string added = after.substr(before.size());
    EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << added;
    EXPECT_NE(added.find("update query to http://127.0.0.1:" + port + ": "), std::string::npos) << added;
    EXPECT_NE(added.find("error "), std::string::npos) << added;
}

}  // namespace
}  // namespace pellmar
