/*
 * Writes a line only when none was written within interval_ milliseconds; lines inside the
 * interval are counted, and the next written line reports that count.
 */
#include "server/ThrottledReport.h"

namespace pellmar {

void ThrottledReport::Report(std::string_view line) {
    const long long now = clock_();
    if (reported_ && now - lastReport_ < interval_) {
        ++leftOut_;
        return;
    }
    std::string text(line);
    if (leftOut_ > 0) {
        text += " (" + std::to_string(leftOut_) + " more failures since the last report)";
    }
    sink_(text);
    reported_ = true;
    lastReport_ = now;
    leftOut_ = 0;
}

}  // namespace pellmar
