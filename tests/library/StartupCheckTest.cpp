// The start-up check: its decision on a record, and one whole exchange with a server on
// loopback that answers like update-server.

#include "library/StartupCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "shared/CheckinHeader.h"
#include "shared/Cipher.h"
#include "shared/ClientIdentity.h"
#include "shared/UpdateQuery.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestDirectory.h"

namespace pellmar {
namespace {

struct DecisionCase {
    const char* record;
    const char* currentVersion;
    std::optional<std::string> url;
};

TEST(DecideStartupUpdate, AsksOnlyForANewerForcedVersionWithAUrl) {
    const DecisionCase cases[] = {
        {"测试软件□1.6□1□http://h/new.exe□info□", "1.5", "http://h/new.exe"},
        {"测试软件□1.6□1□  □info□", "1.5", "  "},  // spaces count as a URL
        {"测试软件□1.6□0□http://h/new.exe□info□", "1.5", std::nullopt},
        {"测试软件□1.6□□http://h/new.exe□info□", "1.5", std::nullopt},
        {"测试软件□1.6□yes□http://h/new.exe□info□", "1.5", std::nullopt},
        {"测试软件□1.6□1□□info□", "1.5", std::nullopt},
        {"测试软件□1.5□1□u□i□", "1.5", std::nullopt},
        {"测试软件□1.4□1□u□i□", "1.5", std::nullopt},
        {"测试软件□1.10□1□u□i□", "1.9", std::nullopt},  // 1.1 is older than 1.9
        {"测试软件□1.50000005□1□u□i□", "1.5", std::nullopt},
        {"测试软件□1.5000002□1□u□i□", "1.5", "u"},
        {"测试软件□１．６□１□u□i□", "1.5", "u"},     // full-width digits
        {"测试软件□1.6□1□u□a□b□", "1.5", "u"},       // more than five fields
        {"测试软件□1.6□1□u□", "1.5", std::nullopt},  // four fields
        {"", "1.5", std::nullopt},
    };
    for (const DecisionCase& c : cases) {
        SCOPED_TRACE(c.record);
        EXPECT_EQ(DecideStartupUpdate(c.record, c.currentVersion).forcedUpdateUrl, c.url);
    }
}

// A server that answers like update-server: the bare cipher text of the record stored for the
// name in the query, then the close.
class FakeUpdateServer {
  public:
    FakeUpdateServer(std::string password, std::string record)
        : password_(std::move(password)), record_(std::move(record)) {}

    std::uint16_t Port() const { return server_.Port(); }
    // The names read from the queries so far, each followed by ";".
    std::string NamesSeen() {
        std::lock_guard<std::mutex> lock(mutex_);
        return namesSeen_;
    }

  private:
    std::string Answer(const std::string& request) {
        std::string name = ReadQueryName(request, password_);
        std::lock_guard<std::mutex> lock(mutex_);
        namesSeen_ += name + ";";
        return name.empty() ? std::string() : BuildUpdateReply(record_, password_);
    }

    const std::string password_;
    const std::string record_;
    std::mutex mutex_;
    std::string namesSeen_;
    testing::LoopbackServer server_{[this](const std::string& request) { return Answer(request); }};
};

TEST(RunStartupCheck, SendsTheBareNameAndDecidesOnTheReply) {
    FakeUpdateServer fake{"80706", "demo□1.6□1□ http://h/demo.exe □info□"};
    StartupCheckResult result = RunStartupCheck("http://127.0.0.1", std::to_string(fake.Port()),
                                                "D:\\工具\\demo.setup.exe", "1.5", std::nullopt);
    EXPECT_EQ(fake.NamesSeen(), "demo;");
    EXPECT_EQ(result.forcedUpdateUrl, " http://h/demo.exe ");
    EXPECT_TRUE(result.reply.answered);
    EXPECT_EQ(result.reply.plainReply, "demo□1.6□1□ http://h/demo.exe □info□");
}

TEST(RunStartupCheck, UsesTheGivenPassword) {
    FakeUpdateServer fake{"secret", "测试软件□1.6□0□u□i□"};
    const std::string port = std::to_string(fake.Port());
    EXPECT_EQ(RunStartupCheck("http://127.0.0.1", port, "测试软件", "1.5", "secret").reply.plainReply,
              "测试软件□1.6□0□u□i□");
    // With the default password the server reads no name (or another one) and no record comes;
    // the log says that the server answered with nothing rather than that it was unreachable.
    testing::TestDirectory directory;
    const FailureLog log = FailureLog::ToFile(directory.File("client-shell.log"));
    StartupCheckResult wrong = RunStartupCheck("http://127.0.0.1", port, "测试软件", "1.5", std::nullopt,
                                               kDefaultQueryTimeoutMilliseconds, log);
    EXPECT_FALSE(wrong.forcedUpdateUrl);
    const std::string text = testing::ReadTestFile(log.Path());
    EXPECT_NE(text.find(": the server sent nothing back ("), std::string::npos) << text;
}

TEST(RunStartupCheck, TheQueryCarriesTheCopysCheckin) {
    std::mutex mutex;
    std::vector<std::string> requests;
    testing::LoopbackServer server{[&](const std::string& request) {
        std::lock_guard<std::mutex> lock(mutex);
        requests.push_back(request);
        return BuildUpdateReply("demo□1.6□0□u□i□", "80706");
    }};
    const std::string port = std::to_string(server.Port());
    ASSERT_TRUE(RunStartupCheck("http://127.0.0.1", port, "demo.exe", "1.5", std::nullopt,
                                kDefaultQueryTimeoutMilliseconds, {}, "beta")
                    .reply.answered);
    ASSERT_TRUE(RunStartupCheck("http://127.0.0.1", port, "demo.exe", "1.5", std::nullopt).reply.answered);
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(requests.size(), 2u);
    const std::optional<ClientCheckin> first = ReadCheckinHeader(requests[0], "80706");
    const std::optional<ClientCheckin> second = ReadCheckinHeader(requests[1], "80706");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->version, "1.5");
    EXPECT_EQ(first->channel, "beta");
    EXPECT_EQ(second->channel, "");
    // The same copy, the same id from one start to the next, kept in the user's folder.
    EXPECT_TRUE(IsClientId(first->clientId)) << first->clientId;
    EXPECT_EQ(second->clientId, first->clientId);
    EXPECT_EQ(ClientIdIn(ClientIdDirectory(), "demo"), first->clientId);
    // The body is the query as ever.
    EXPECT_EQ(ReadQueryName(requests[0], "80706"), "demo");
}

TEST(RunStartupCheck, OpensTheWindowWithNothingWhenTheServerIsAbsent) {
    // The absent server is also the one failure client-shell writes to its failure log: one
    // line with the query's address and the system's reason.
    testing::TestDirectory directory;
    const FailureLog log = FailureLog::ToFile(directory.File("client-shell.log"));
    const std::string port = std::to_string(testing::UnusedPort());
    StartupCheckResult result = RunStartupCheck("http://127.0.0.1", port, "测试软件", "1.5", std::nullopt,
                                                kDefaultQueryTimeoutMilliseconds, log);
    EXPECT_FALSE(result.reply.answered);
    EXPECT_EQ(result.reply.plainReply, "");
    EXPECT_FALSE(result.forcedUpdateUrl);
    const std::string text = testing::ReadTestFile(log.Path());
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find(" update query to http://127.0.0.1:" + port + ": no connection ("), std::string::npos)
        << text;
    // The refusal's own code (ECONNREFUSED, WSAECONNREFUSED), not whatever error came last.
    EXPECT_NE(text.find("), error "), std::string::npos) << text;
}

TEST(RunStartupCheck, AnAddressEndingInSlashLosesThePort) {
    FakeUpdateServer fake{"80706", "测试软件□1.6□1□u□i□"};
    StartupCheckResult result =
        RunStartupCheck("http://127.0.0.1/", std::to_string(fake.Port()), "测试软件", "1.5", std::nullopt);
    EXPECT_EQ(fake.NamesSeen(), "");
    EXPECT_FALSE(result.forcedUpdateUrl);
}

}  // namespace
}  // namespace pellmar
