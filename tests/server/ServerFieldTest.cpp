// The engine and what a copy tells in its check-in header: the reply is the same with or without
// a header, a copy on a channel gets its channel's record, a copy without an id is placed in a
// stage by its address, and every answer becomes a check-in without waiting for the store.

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>

#include "server/ReleaseChannels.h"
#include "server/ServerEngine.h"
#include "shared/CheckinHeader.h"
#include "shared/Cipher.h"
#include "shared/ProfileFile.h"
#include "shared/UpdateQuery.h"
#include "tests/support/TestDirectory.h"

namespace pellmar {
namespace {

// Keeps the last reply sent to each client.
class ReplyListener : public Listener {
  public:
    void SetEventSink(ListenerEvents* sink) override { sink_ = sink; }
    void SetPort(long long port) override { port_ = port; }
    long long Port() const override { return port_; }
    void RetryListening() override {}
    ListenFailure LastListenFailure() const override { return {}; }
    bool IsListening() const override { return true; }
    bool Send(std::string_view client, std::string_view bytes) override {
        replies[std::string(client)] = std::string(bytes);
        return true;
    }
    void Close(std::string_view client) override { closed.emplace_back(client); }
    std::size_t ConnectionCount() const override { return 0; }
    void SetConnectionsPerAddress(std::size_t) override {}

    // The deciphered reply to one arrival from `client`; "<none>" when nothing was sent.
    std::string Ask(const std::string& client, const std::string& bytes) {
        replies.erase(client);
        sink_->DataArrived({client, bytes});
        auto reply = replies.find(client);
        return reply == replies.end() ? "<none>" : RunCipher(reply->second, std::string_view("80706"));
    }

    // Keyed by the client string given to Ask, so a later reply to the same client overwrites the
    // earlier one.
    std::map<std::string, std::string> replies;
    std::vector<std::string> closed;

  private:
    ListenerEvents* sink_ = nullptr;
    long long port_ = 0;
};

// A store in memory that can be held shut.
class MemoryRecorder : public CheckinRecorder {
  public:
    // Lives outside the recorder, so the test can still shut the store and read what was stored
    // after the engine has taken ownership of the recorder.
    struct Shared {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = true;
        std::vector<Checkin> stored;
    };
    explicit MemoryRecorder(Shared& shared) : shared_(shared) {}
    bool Record(const std::vector<Checkin>& batch) override {
        std::unique_lock<std::mutex> lock(shared_.mutex);
        // Blocks every Record call while open is false, and appends the batch only once the test
        // sets open and notifies opened.
        shared_.opened.wait(lock, [&] { return shared_.open; });
        shared_.stored.insert(shared_.stored.end(), batch.begin(), batch.end());
        return true;
    }
    std::string LastFailure() const override { return {}; }

  private:
    Shared& shared_;
};

// An empty headerLine adds no line at all, so the no-header case sends only Host and
// Content-Length before the query.
std::string Request(const std::string& name, const std::string& headerLine = {}) {
    return "POST / HTTP/1.1\r\nHost: x\r\n" + (headerLine.empty() ? "" : headerLine + "\r\n") +
           "Content-Length: 40\r\n\r\n" + BuildUpdateQuery(name, "80706");
}

class ServerFieldTest : public ::testing::Test {
  protected:
    // directory, listener and store are declared before engine, so they are built before it is
    // constructed and destroyed only after it, while it and its recorder still refer to them.
    ServerFieldTest() : engine(ServerPaths::ForRunDirectory(directory.Path()), listener) {
        engine.StartHeadless();
        engine.RecordCheckinsTo(std::make_unique<MemoryRecorder>(store),
                                CheckinQueueLimits{1000, 60000, 100000});
    }

    // Flushes the engine's check-in queue, then copies the stored check-ins under the store's
    // mutex, the same lock Record appends under.
    std::vector<Checkin> StoredCheckins() {
        engine.Checkins()->Flush();
        std::lock_guard<std::mutex> lock(store.mutex);
        return store.stored;
    }

    testing::TestDirectory directory;
    ReplyListener listener;
    MemoryRecorder::Shared store;
    ServerEngine engine;
};

const ClientCheckin kBetaCopy{"1.5", "0123456789abcdef0123456789abcdef", "beta", "10.0.19045", "x64"};

TEST_F(ServerFieldTest, TheReplyIsTheSameWithOrWithoutAReadableHeader) {
    ASSERT_EQ(engine.SaveRecord({"A", "1.6", "1", "http://h/a.exe", "i"}), EditOutcome::kSaved);
    const ClientCheckin defaultCopy{"1.5", "fedcba9876543210fedcba9876543210", "", "6.1.7601", "x86"};
    std::string damaged = BuildCheckinHeaderValue(defaultCopy, "80706");
    // Sets the character at index 28 to 'x', or to 'y' if it already is 'x', so the value changes
    // in exactly one place.
    damaged[28] = damaged[28] == 'x' ? 'y' : 'x';
    struct Case {
        const char* what;
        std::string headerLine;
        std::string client;
    } cases[] = {
        {"no header", "", "@127.0.0.1"},
        {"a damaged header", "Pellmar-Checkin: " + damaged, "@127.0.0.1"},
        {"a header made with another password", BuildCheckinHeaderLine(defaultCopy, "other"), "@127.0.0.1"},
        {"a header of another program", "Pellmar-Checkin: hello", "@127.0.0.1"},
        {"a readable header", BuildCheckinHeaderLine(defaultCopy, "80706"), defaultCopy.clientId},
    };
    int port = 1000;
    for (const Case& c : cases) {
        EXPECT_EQ(listener.Ask("127.0.0.1:" + std::to_string(++port), Request("A", c.headerLine)),
                  "A□1.6□1□http://h/a.exe□i□")
            << c.what;
    }
    const std::string logins = ReadWholeFile(engine.LoginRecords().PathOf("A")).value_or("");
    // One login line per arrival, five in all, whether or not its header could be read.
    EXPECT_EQ(std::count(logins.begin(), logins.end(), '\n'), 5);
    const std::vector<Checkin> checkins = StoredCheckins();
    // Every arrival, readable header or not, gives one check-in, stored in the order the cases
    // were asked.
    ASSERT_EQ(checkins.size(), std::size(cases));
    for (std::size_t i = 0; i < checkins.size(); ++i) {
        EXPECT_EQ(checkins[i].client, cases[i].client) << cases[i].what;
        EXPECT_EQ(checkins[i].application, "A");
        EXPECT_EQ(checkins[i].servedVersion, "1.6");
        EXPECT_GT(checkins[i].time, 1600000000);
    }
    // Only the last case carried a readable header, so only its check-in has the copy's version,
    // Windows version and architecture.
    EXPECT_EQ(checkins.back().version, "1.5");
    EXPECT_EQ(checkins.back().windowsVersion, "6.1.7601");
    EXPECT_EQ(checkins.back().architecture, "x86");
}

TEST_F(ServerFieldTest, ACopyOnAChannelGetsItsChannelsRecordWhereOneIsSaved) {
    ASSERT_EQ(engine.SaveRecord({"A", "1.6", "0", "u", ""}), EditOutcome::kSaved);
    // Only the beta channel gets a record of its own, saved with no stage.
    ASSERT_TRUE(SaveChannelRecord(engine.Paths().configFilePath, "A", "beta", "A□1.7b□0□ub□□", std::nullopt));
    ClientCheckin alphaCopy = kBetaCopy;
    alphaCopy.channel = "alpha";
    EXPECT_EQ(listener.Ask("127.0.0.1:1", Request("A", BuildCheckinHeaderLine(kBetaCopy, "80706"))),
              "A□1.7b□0□ub□□");
    // alpha has no record saved, so its copy falls back to the record saved with SaveRecord, the
    // same one a copy without a header gets.
    EXPECT_EQ(listener.Ask("127.0.0.1:2", Request("A", BuildCheckinHeaderLine(alphaCopy, "80706"))),
              "A□1.6□0□u□□");
    EXPECT_EQ(listener.Ask("127.0.0.1:3", Request("A")), "A□1.6□0□u□□");
    const std::vector<Checkin> checkins = StoredCheckins();
    ASSERT_EQ(checkins.size(), 3u);
    EXPECT_EQ(checkins[0].channel, "beta");
    EXPECT_EQ(checkins[0].servedVersion, "1.7b");
    // The check-in keeps the channel the copy sent, even when it was served the default record.
    EXPECT_EQ(checkins[1].channel, "alpha");
    EXPECT_EQ(checkins[1].servedVersion, "1.6");
}

TEST_F(ServerFieldTest, ACopyWithoutAnIdIsPlacedByItsAddressWhateverItsPort) {
    ASSERT_EQ(engine.SaveRecord({"A", "1.6", "1", "u", ""}), EditOutcome::kSaved);
    // The record for the empty channel name is saved with a stage of 50, so only some addresses
    // are given 1.7.
    ASSERT_TRUE(SaveChannelRecord(engine.Paths().configFilePath, "A", "", "A□1.7□1□u7□□", 50));
    int newRecords = 0;
    for (int address = 1; address <= 40; ++address) {
        const std::string host = "10.0.0." + std::to_string(address);
        const std::string first = listener.Ask(host + ":1000", Request("A"));
        EXPECT_EQ(listener.Ask(host + ":2000", Request("A")), first) << host;
        EXPECT_TRUE(first == "A□1.7□1□u7□□" || first == "A□1.6□1□u□□") << first;
        newRecords += first == "A□1.7□1□u7□□" ? 1 : 0;
    }
    // Half of the addresses, give or take what forty draws give.
    EXPECT_GT(newRecords, 5);
    // Both bounds are loose, so the test does not fail on an uneven spread of the forty addresses.
    EXPECT_LT(newRecords, 35);
}

TEST_F(ServerFieldTest, ADeletedApplicationLeavesNoChannelRecordOrStageBehind) {
    ASSERT_EQ(engine.AddApplication("A"), EditOutcome::kAdded);
    ASSERT_EQ(engine.AddApplication("B"), EditOutcome::kAdded);
    for (const char* name : {"A", "B"}) {
        ASSERT_EQ(engine.SaveRecord({name, "1.6", "0", "u", ""}), EditOutcome::kSaved);
        ASSERT_TRUE(SaveChannelRecord(engine.Paths().configFilePath, name, "beta",
                                      std::string(name) + "□1.7b□0□ub□□", std::nullopt));
        ASSERT_TRUE(SaveChannelRecord(engine.Paths().configFilePath, name, "",
                                      std::string(name) + "□1.7□0□u7□□", 50));
    }
    ASSERT_EQ(engine.DeleteApplication(1), EditOutcome::kDeleted);
    // Registered anew by its next query, A starts without a record on any channel.
    EXPECT_EQ(listener.Ask("127.0.0.1:1", Request("A", BuildCheckinHeaderLine(kBetaCopy, "80706"))), "");
    EXPECT_EQ(listener.Ask("127.0.0.1:2", Request("A")), "");
    EXPECT_EQ(ReadChannelRecord(engine.Paths().configFilePath, "A", "beta").record, "");
    // No stage is left for A's default channel either, so the stage of 50 does not come back when
    // A is registered again.
    EXPECT_EQ(ReadChannelRecord(engine.Paths().configFilePath, "A", "").stage, std::nullopt);
    // B keeps its own.
    EXPECT_EQ(listener.Ask("127.0.0.1:3", Request("B", BuildCheckinHeaderLine(kBetaCopy, "80706"))),
              "B□1.7b□0□ub□□");
    EXPECT_TRUE(ReadChannelRecord(engine.Paths().configFilePath, "B", "").stage);
}

TEST_F(ServerFieldTest, AnswersDoNotWaitForTheStore) {
    {
        std::lock_guard<std::mutex> lock(store.mutex);
        // Shut before the new recorder is installed, so any Record call from here on blocks until
        // the store is opened again.
        store.open = false;
    }
    engine.RecordCheckinsTo(std::make_unique<MemoryRecorder>(store), CheckinQueueLimits{1, 0, 100000});
    for (int i = 0; i < 20; ++i) {
        // Each Ask must return while the store is still shut; had the answer waited for Record,
        // the loop would hang on its first arrival. The reply is empty because no record was saved
        // for A in this test.
        EXPECT_EQ(listener.Ask("127.0.0.1:" + std::to_string(5000 + i), Request("A")), "") << i;
    }
    {
        std::lock_guard<std::mutex> lock(store.mutex);
        store.open = true;
    }
    // Notified after the lock is released; the blocked Record wakes, sees open and stores, and
    // StoredCheckins then finds all twenty.
    store.opened.notify_all();
    EXPECT_EQ(StoredCheckins().size(), 20u);
}

}  // namespace
}  // namespace pellmar
