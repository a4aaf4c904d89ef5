/*
 * Buffers check-ins under one mutex and passes them, batch by batch, to the recorder on a writer
 * thread that the constructor starts and the destructor joins. Add appends and counts. The writer
 * loop moves the whole vector out and calls Record with the lock released. Flush waits on the
 * counter the writer advances, and dropped or failed batches become lines that TakeFailures hands
 * to the caller's thread.
 */
#include "server/CheckinQueue.h"

// Durations come from <condition_variable> itself: <chrono> of GCC 12 cannot be compiled with the
// GBK execution character set.

namespace pellmar {

std::string AddressClient(std::string_view clientText) {
    const std::size_t colon = clientText.rfind(':');
    return "@" + std::string(clientText.substr(0, colon));
}

CheckinQueue::CheckinQueue(std::unique_ptr<CheckinRecorder> recorder, CheckinQueueLimits limits)
    : recorder_(std::move(recorder)), limits_(limits) {
    // The thread is started in the body, after every member is built, because WriterLoop at once
    // locks mutex_ and reads queued_ and limits_.
    writer_ = std::thread([this] { WriterLoop(); });
}

CheckinQueue::~CheckinQueue() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    writer_.join();
}

void CheckinQueue::Add(Checkin checkin) {
    bool wakeWriter = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++addedCount_;
        if (queued_.size() >= limits_.maxQueued) {
            // A dropped check-in counts as handled, so a Flush that waits for addedCount_ still
            // returns.
            ++handledCount_;
            ++droppedUnreported_;
            return;
        }
        queued_.push_back(std::move(checkin));
        // The first check-in starts the writer's wait for the batch; a full batch ends it.
        wakeWriter = queued_.size() == 1 || queued_.size() == limits_.batchSize;
    }
    if (wakeWriter) {
        wake_.notify_one();
    }
}

void CheckinQueue::Flush() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The target is read under the same lock as Add, so check-ins added after this call do not
    // lengthen the wait.
    const std::uint64_t target = addedCount_;
    flushWanted_ = true;
    wake_.notify_one();
    written_.wait(lock, [&] { return handledCount_ >= target; });
}

std::vector<std::string> CheckinQueue::TakeFailures() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (droppedUnreported_ > 0) {
        failures_.push_back(std::to_string(droppedUnreported_) +
                            " check-ins dropped: the check-in store falls behind");
        droppedUnreported_ = 0;
    }
    std::vector<std::string> lines = std::move(failures_);
    failures_.clear();
    return lines;
}

void CheckinQueue::WriterLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Sleeps until a batch is full, a flush or the end is asked for, or the oldest queued
        // check-in has waited long enough.
        if (queued_.empty()) {
            wake_.wait(lock, [&] { return stopping_ || flushWanted_ || !queued_.empty(); });
        }
        if (!stopping_ && !flushWanted_ && queued_.size() < limits_.batchSize) {
            wake_.wait_for(lock, std::chrono::milliseconds(limits_.maxWaitMilliseconds),
                           [&] { return stopping_ || flushWanted_ || queued_.size() >= limits_.batchSize; });
        }
        flushWanted_ = false;
        std::vector<Checkin> batch = std::move(queued_);
        queued_.clear();
        if (!batch.empty()) {
            // Add can go on appending while the batch is stored. A flush that found nothing still
            // gets the notify below.
            lock.unlock();
            const bool stored = recorder_->Record(batch);
            const std::string failure = stored ? std::string() : recorder_->LastFailure();
            lock.lock();
            if (!stored) {
                failures_.push_back(std::to_string(batch.size()) + " check-ins not stored: " + failure);
            }
            handledCount_ += batch.size();
        }
        written_.notify_all();
        if (stopping_ && queued_.empty()) {
            return;
        }
    }
}

}  // namespace pellmar
