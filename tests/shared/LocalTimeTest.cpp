// The local time every program stamps its lines with.

#include "shared/LocalTime.h"

#include <gtest/gtest.h>

namespace pellmar {
namespace {

TEST(LocalTime, TextPadsEveryPartWithZeros) {
    EXPECT_EQ(DateTimeText({2026, 1, 2, 3, 4, 5}), "2026-01-02 03:04:05");
    EXPECT_EQ(DateTimeText({2026, 12, 31, 23, 59, 59}), "2026-12-31 23:59:59");
}

// The fields are the calendar's, not the C library's (a year since 1900, months from 0).
TEST(LocalTime, NowIsACalendarDate) {
    const LocalDateTime now = CurrentLocalTime();
    EXPECT_GE(now.year, 2024);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
    EXPECT_GE(now.day, 1);
    EXPECT_LE(now.day, 31);
    EXPECT_LE(now.hour, 23);
}

}  // namespace
}  // namespace pellmar
