// Failure lines are written at most once per interval, and the next line counts the left-out ones.

#include "server/ThrottledReport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pellmar {
namespace {

TEST(ThrottledReportTest, WritesAtMostOneLinePerIntervalAndCountsTheRest) {
    long long now = 5000;
    std::vector<std::string> written;
    ThrottledReport report([&](std::string_view line) { written.emplace_back(line); }, [&] { return now; });
    struct Step {
        long long at;
        const char* line;
        const char* expected;  // nullptr: left out
    };
    const Step steps[] = {
        {5000, "a", "a"},     {5001, "b", nullptr},
        {5999, "c", nullptr}, {6000, "d", "d (2 more failures since the last report)"},
        {6500, "e", nullptr}, {9000, "f", "f (1 more failures since the last report)"},
        {10000, "g", "g"},
    };
    for (const Step& step : steps) {
        written.clear();
        now = step.at;
        report.Report(step.line);
        if (step.expected) {
            EXPECT_EQ(written, std::vector<std::string>{step.expected}) << step.at;
        } else {
            EXPECT_TRUE(written.empty()) << step.at;
        }
    }
}

}  // namespace
}  // namespace pellmar
