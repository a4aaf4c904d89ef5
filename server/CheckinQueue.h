#pragma once
// Takes check-ins from the thread that answers queries and hands them to a CheckinRecorder in
// batches on a writer thread of its own, so that answering never waits for the disk. Add only
// appends to a vector under a short lock; the writer wakes when a batch is full or when the
// oldest queued check-in has waited kMaxWaitMilliseconds, and stores the whole batch in one
// go (one transaction in SQLite, where each separate insert would cost a sync).
//
// When the store falls behind (a slow or full disk), at most maxQueued check-ins wait; further
// ones are dropped and counted, so that the server's memory stays bounded and answering goes on.
// Failures of the store are kept as lines for the owner's thread to report (TakeFailures): the
// writer thread never calls into the owner.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/CheckinRecorder.h"

namespace pellmar {

struct CheckinQueueLimits {
    std::size_t batchSize = 512;
    long long maxWaitMilliseconds = 1000;
    std::size_t maxQueued = 100000;
};

class CheckinQueue {
  public:
    explicit CheckinQueue(std::unique_ptr<CheckinRecorder> recorder, CheckinQueueLimits limits = {});
    // Stores what is still queued, then ends the writer thread.
    ~CheckinQueue();
    CheckinQueue(const CheckinQueue&) = delete;
    CheckinQueue& operator=(const CheckinQueue&) = delete;

    // Queues one check-in; never waits for the store.
    void Add(Checkin checkin);
    // Waits until everything queued before the call has been handed to the store (stored or
    // failed).
    void Flush();
    // Lines that tell of failed batches and dropped check-ins since the last call; cheap when
    // there are none.
    std::vector<std::string> TakeFailures();

  private:
    void WriterLoop();

    std::unique_ptr<CheckinRecorder> recorder_;
    CheckinQueueLimits limits_;
    std::mutex mutex_;
    std::condition_variable wake_;     // the writer: a full batch, a flush, or the end
    std::condition_variable written_;  // Flush: a batch was handed to the store
    std::vector<Checkin> queued_;
    std::uint64_t addedCount_ = 0;    // check-ins queued in all
    std::uint64_t handledCount_ = 0;  // of these, handed to the store (or dropped)
    std::uint64_t droppedUnreported_ = 0;
    bool flushWanted_ = false;
    bool stopping_ = false;
    std::vector<std::string> failures_;
    std::thread writer_;
};

}  // namespace pellmar
