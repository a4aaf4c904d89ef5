#pragma once
// Failure lines written to a sink at most once per interval, so that a fault that repeats with
// every query (a full disk) neither floods the output nor slows the server. A line that comes
// within the interval is counted, not written; the next written line says how many were left out.

#include <functional>
#include <string>
#include <string_view>

namespace pellmar {

class ThrottledReport {
  public:
    using Sink = std::function<void(std::string_view line)>;
    using Clock = std::function<long long()>;  // milliseconds, monotonic

    ThrottledReport(Sink sink, Clock clock, long long intervalMilliseconds = 1000)
        : sink_(std::move(sink)), clock_(std::move(clock)), interval_(intervalMilliseconds) {}

    void Report(std::string_view line);

  private:
    Sink sink_;
    Clock clock_;
    long long interval_;
    bool reported_ = false;
    long long lastReport_ = 0;
    long long leftOut_ = 0;
};

}  // namespace pellmar
