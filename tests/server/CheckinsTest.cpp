// Check-ins: the SQLite store of a run folder and the queue that feeds it in batches from a
// writer thread, so that answering never waits for the disk.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "server/CheckinQueue.h"
#include "server/SqliteCheckins.h"
#include "shared/Files.h"
#include "tests/support/TestDirectory.h"

namespace pellmar {
namespace {

// Fills only the four fields these tests look at; the strings are taken by value and moved into
// the check-in.
Checkin MakeCheckin(long long time, std::string application, std::string client, std::string version) {
    Checkin checkin;
    checkin.time = time;
    checkin.application = std::move(application);
    checkin.client = std::move(client);
    checkin.version = std::move(version);
    return checkin;
}

// A span is one application, client and version with its earliest and latest time, so the two c1
// check-ins of 1.5 at 100 and 200 merge into the span 100 to 200, while 1.6 and the address-only
// client with an empty version each get their own.
TEST(SqliteCheckinsTest, BatchesAreStoredAndReadBackPerCopyAndVersion) {
    testing::TestDirectory directory;
    const std::string path = directory.File("checkins.sqlite3");
    std::string failure;
    std::unique_ptr<SqliteCheckinRecorder> recorder = SqliteCheckinRecorder::Open(path, failure);
    ASSERT_TRUE(recorder) << failure;
    ASSERT_TRUE(recorder->Record(
        {MakeCheckin(100, "测试软件", "c1", "1.5"), MakeCheckin(200, "测试软件", "c1", "1.5"),
         MakeCheckin(300, "测试软件", "c1", "1.6"), MakeCheckin(150, "测试软件", "@10.0.0.1", "")}));
    ASSERT_TRUE(recorder->Record({MakeCheckin(400, "B", "c2", "版本 2")}));
    // WAL mode: the log beside the database while it is open.
    EXPECT_TRUE(PathExists(path + "-wal"));

    // The recorder is still open here, so the reader must see batches that are committed but may
    // still sit in the write-ahead log.
    std::optional<std::vector<CopyVersionSpan>> spans = ReadCopyVersionSpans(path, failure);
    ASSERT_TRUE(spans) << failure;
    const std::vector<CopyVersionSpan> expected = {
        {"B", "c2", "版本 2", 400, 400},
        {"测试软件", "c1", "1.5", 100, 200},
        {"测试软件", "@10.0.0.1", "", 150, 150},
        {"测试软件", "c1", "1.6", 300, 300},
    };
    // Nothing reorders this copy: the size check plus a search for each expected span makes the
    // test pass whatever row order the reader returns.
    std::vector<CopyVersionSpan> sorted = *spans;
    EXPECT_EQ(sorted.size(), expected.size());
    for (const CopyVersionSpan& span : expected) {
        EXPECT_NE(std::find(sorted.begin(), sorted.end(), span), sorted.end())
            << span.application << " " << span.client;
    }
}

// The parent folder does not exist, so opening must fail, and the reason must name the SQLite call
// that failed.
TEST(SqliteCheckinsTest, AFolderThatCannotHoldTheDatabaseIsAFailureWithItsReason) {
    testing::TestDirectory directory;
    std::string failure;
    EXPECT_FALSE(
        SqliteCheckinRecorder::Open(directory.File("missing") + kPathSeparator + "c.sqlite3", failure));
    EXPECT_NE(failure.find("sqlite3_"), std::string::npos) << failure;
    failure.clear();
    EXPECT_FALSE(ReadCopyVersionSpans(directory.File("none.sqlite3"), failure));
    EXPECT_FALSE(failure.empty());
    EXPECT_FALSE(PathExists(directory.File("none.sqlite3"))) << "a report must not create a database";
}

// A store in memory that can be held shut, to see what the queue does while the disk is slow.
class GatedRecorder : public CheckinRecorder {
  public:
    // Blocks under the mutex until the gate is open; the wait releases the mutex meanwhile, so
    // Open can take it. Every call is recorded, even a failing one.
    bool Record(const std::vector<Checkin>& batch) override {
        std::unique_lock<std::mutex> lock(mutex);
        opened.wait(lock, [&] { return open; });
        batches.push_back(batch.size());
        stored.insert(stored.end(), batch.begin(), batch.end());
        return !failing;
    }
    std::string LastFailure() const override { return "disk full"; }

    // Setting the flag under the same mutex before notifying means a writer waiting in Record
    // cannot miss the wake-up.
    void Open() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        opened.notify_all();
    }

    std::mutex mutex;
    std::condition_variable opened;
    // The gate starts open, so a test that wants the writer held must close it before the queue is
    // built.
    bool open = true;
    bool failing = false;
    std::vector<std::size_t> batches;
    std::vector<Checkin> stored;
};

// With 100 as the batch field, 1000 check-ins fill ten batches, and the writer may take one more
// smaller batch before the gate opens; that gives the bound of 11 below.
TEST(CheckinQueueTest, CheckinsReachTheStoreInBatchesInTheirOrder) {
    auto recorder = std::make_unique<GatedRecorder>();
    GatedRecorder& store = *recorder;
    // Closed before the queue exists, so the writer's very first Record call blocks.
    recorder->open = false;
    CheckinQueue queue(std::move(recorder), CheckinQueueLimits{100, 60000, 100000});
    for (int i = 0; i < 1000; ++i) {
        queue.Add(MakeCheckin(i, "A", "c", "1"));
    }
    store.Open();
    // The assertions after this rely on Flush returning only once everything added has passed
    // through Record.
    queue.Flush();
    std::lock_guard<std::mutex> lock(store.mutex);
    ASSERT_EQ(store.stored.size(), 1000u);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(store.stored[static_cast<std::size_t>(i)].time, i);
    }
    // Held shut, the store took what had gathered meanwhile in large batches, never one by one.
    EXPECT_LE(store.batches.size(), 11u);
}

// Nothing here calls Flush, so the writer must store the single check-in by itself once the 50 ms
// wait runs out. Polling every 10 ms for 400 rounds allows four seconds.
TEST(CheckinQueueTest, ALoneCheckinIsStoredAfterTheWaitWithoutAFlush) {
    auto recorder = std::make_unique<GatedRecorder>();
    GatedRecorder& store = *recorder;
    CheckinQueue queue(std::move(recorder), CheckinQueueLimits{100, 50, 100000});
    queue.Add(MakeCheckin(1, "A", "c", "1"));
    for (int i = 0; i < 400; ++i) {
        {
            std::lock_guard<std::mutex> lock(store.mutex);
            if (!store.stored.empty()) {
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "the check-in was not stored within four seconds";
}

// Limits {10, 10, 50}: check-in 0 is taken alone and held in the closed store. The pause gives the
// writer time to take it. Of the 199 that follow, 50 fit in the queue and 199 − 50 = 149 drop, so
// 1 + 50 = 51 are stored in the end.
TEST(CheckinQueueTest, AStoreThatFallsBehindCostsDroppedCheckinsNotMemoryOrWaiting) {
    auto recorder = std::make_unique<GatedRecorder>();
    GatedRecorder& store = *recorder;
    recorder->open = false;
    CheckinQueue queue(std::move(recorder), CheckinQueueLimits{10, 10, 50});
    // The writer takes the first batch and is held in the store; 50 more wait, the rest drop.
    queue.Add(MakeCheckin(0, "A", "c", "1"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int i = 1; i < 200; ++i) {
        queue.Add(MakeCheckin(i, "A", "c", "1"));
    }
    // Taken while the store is still shut, which shows Add reported the drops instead of waiting;
    // the 149 drops come back as one message.
    const std::vector<std::string> failures = queue.TakeFailures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], "149 check-ins dropped: the check-in store falls behind");
    store.Open();
    queue.Flush();
    std::lock_guard<std::mutex> lock(store.mutex);
    EXPECT_EQ(store.stored.size(), 51u);
}

// Every Record returns false, so the whole batch of five is reported once, together with the
// store's LastFailure text.
TEST(CheckinQueueTest, FailedBatchesAreToldToTheOwnerAndTheQueueGoesOn) {
    auto recorder = std::make_unique<GatedRecorder>();
    recorder->failing = true;
    CheckinQueue queue(std::move(recorder), CheckinQueueLimits{5, 10, 100});
    for (int i = 0; i < 5; ++i) {
        queue.Add(MakeCheckin(i, "A", "c", "1"));
    }
    queue.Flush();
    const std::vector<std::string> failures = queue.TakeFailures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], "5 check-ins not stored: disk full");
    // TakeFailures hands the messages over and empties the list.
    EXPECT_TRUE(queue.TakeFailures().empty());
}

// The 60-second wait never elapses and nothing is flushed, so only the queue's destruction at the
// end of the block can store the ten check-ins; ten distinct clients give ten spans.
TEST(CheckinQueueTest, TheEndStoresWhatIsStillQueued) {
    testing::TestDirectory directory;
    const std::string path = directory.File("c.sqlite3");
    {
        std::string failure;
        std::unique_ptr<SqliteCheckinRecorder> recorder = SqliteCheckinRecorder::Open(path, failure);
        ASSERT_TRUE(recorder) << failure;
        CheckinQueue queue(std::move(recorder), CheckinQueueLimits{1000, 60000, 100000});
        for (int i = 0; i < 10; ++i) {
            queue.Add(MakeCheckin(i, "A", "c" + std::to_string(i), "1"));
        }
    }
    std::string failure;
    std::optional<std::vector<CopyVersionSpan>> spans = ReadCopyVersionSpans(path, failure);
    ASSERT_TRUE(spans) << failure;
    EXPECT_EQ(spans->size(), 10u);
}

}  // namespace
}  // namespace pellmar
