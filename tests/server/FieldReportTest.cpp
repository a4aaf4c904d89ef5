// The field report: copies per period, the share of each version, how fast each release spread,
// and the page that shows it without fetching anything.

#include "server/FieldReport.h"

#include <gtest/gtest.h>

#include <string>

#include "server/FieldReportPage.h"
#include "shared/Codepage.h"

namespace pellmar {
namespace {

constexpr long long kDay = kSecondsPerDay;
// 2026-12-13 00:00 UTC.
constexpr long long kNow = 1797120000;

TEST(FieldReportTest, CopiesVersionsAndReleasesOfOneApplication) {
    const std::vector<CopyVersionSpan> spans = {
        // Copy a: 1.5 for a long time, then 1.6 from 10 days ago, seen an hour ago.
        {"A", "a", "1.5", kNow - 60 * kDay, kNow - 10 * kDay - 1},
        {"A", "a", "1.6", kNow - 10 * kDay, kNow - 3600},
        // Copy b: on 1.6 from 9 days ago (its second day), last seen 3 days ago.
        {"A", "b", "1.6", kNow - 9 * kDay, kNow - 3 * kDay},
        // Copy c: still 1.5, last seen exactly one day ago (not "in the last day").
        {"A", "c", "1.5", kNow - 50 * kDay, kNow - kDay},
        // Copy d told no version, 20 days ago.
        {"A", "@10.0.0.4", "", kNow - 20 * kDay, kNow - 20 * kDay},
        // Copy e: gone for 40 days; counts in no period and no share, but in 1.5's spread.
        {"A", "e", "1.5", kNow - 59 * kDay, kNow - 40 * kDay},
        // Another application.
        {"B", "a", "2.0", kNow - 2 * kDay, kNow - 2 * kDay},
    };
    const FieldReport report = ComputeFieldReport(spans, kNow);
    ASSERT_EQ(report.applications.size(), 2u);
    const ApplicationField& a = report.applications[0];
    EXPECT_EQ(a.application, "A");
    EXPECT_EQ(a.copiesLastDay, 1);
    EXPECT_EQ(a.copiesLast7Days, 3);
    EXPECT_EQ(a.copiesLast30Days, 4);
    ASSERT_EQ(a.versions.size(), 3u);
    EXPECT_EQ(a.versions[0].version, "1.6");
    EXPECT_EQ(a.versions[0].copies, 2);
    EXPECT_EQ(a.versions[1].version, "");
    EXPECT_EQ(a.versions[1].copies, 1);
    EXPECT_EQ(a.versions[2].version, "1.5");
    EXPECT_EQ(a.versions[2].copies, 1);

    ASSERT_EQ(a.releases.size(), 2u);
    const ReleaseSpread& old = a.releases[0];
    EXPECT_EQ(old.version, "1.5");
    EXPECT_EQ(old.firstSeen, kNow - 60 * kDay);
    ASSERT_EQ(old.copiesByDay.size(), 30u);
    EXPECT_EQ(old.copiesByDay[0], 1);   // day 1: a
    EXPECT_EQ(old.copiesByDay[1], 2);   // day 2: e
    EXPECT_EQ(old.copiesByDay[10], 3);  // day 11: c
    EXPECT_EQ(old.copiesByDay[29], 3);
    const ReleaseSpread& recent = a.releases[1];
    EXPECT_EQ(recent.version, "1.6");
    // Followed for the 10 days since its first check-in, not yet for 30.
    EXPECT_EQ(recent.copiesByDay, (std::vector<int>{1, 2, 2, 2, 2, 2, 2, 2, 2, 2}));

    EXPECT_EQ(report.applications[1].copiesLast7Days, 1);
    EXPECT_EQ(report.applications[1].releases[0].copiesByDay, (std::vector<int>{1, 1}));
}

TEST(FieldReportTest, ACopyCountsOnceForTheVersionItToldLast) {
    // A copy that went back from 1.6 to 1.5 (a rollback) counts for 1.5.
    const FieldReport report = ComputeFieldReport({{"A", "a", "1.6", kNow - 5 * kDay, kNow - 4 * kDay},
                                                   {"A", "a", "1.5", kNow - 9 * kDay, kNow - 2 * kDay}},
                                                  kNow);
    ASSERT_EQ(report.applications[0].versions.size(), 1u);
    EXPECT_EQ(report.applications[0].versions[0].version, "1.5");
    EXPECT_EQ(report.applications[0].copiesLast7Days, 1);
}

TEST(FieldReportTest, UtcTimes) {
    EXPECT_EQ(UtcTimeText(0), "1970-01-01 00:00 UTC");
    EXPECT_EQ(UtcTimeText(1614762307), "2021-03-03 09:05 UTC");
    EXPECT_EQ(UtcTimeText(1709164800), "2024-02-29 00:00 UTC");
    EXPECT_EQ(UtcTimeText(kNow - 1), "2026-12-12 23:59 UTC");
}

TEST(FieldReportTest, TheTextNamesEachApplicationAndItsFigures) {
    const FieldReport report =
        ComputeFieldReport({{"测试软件", "a", "1.6", kNow - 3 * kDay, kNow - 60}}, kNow);
    const std::string text = FieldReportText(report);
    EXPECT_NE(text.find("\n测试软件\n  copies seen: 1 in the last day, 1 in 7 days, 1 in 30 days\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("    1.6          1       100.0 %\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    1.6          first 2026-12-10 00:00 UTC  1       -       -"), std::string::npos)
        << text;
    EXPECT_NE(FieldReportText(ComputeFieldReport({}, kNow)).find("No check-ins yet."), std::string::npos);
}

TEST(FieldReportPageTest, OnePageWithThreeChartsPerApplicationAndNothingToFetch) {
    const FieldReport report = ComputeFieldReport(
        {{"测试软件", "a", "1.6", kNow - 3 * kDay, kNow - 60},
         {"<script>alert(1)</script>", "b", "\"><svg onload=alert(2)>", kNow - kDay, kNow - 60}},
        kNow);
    const std::string page = FieldReportPage(report);
    ASSERT_TRUE(IsValidUtf8(page));
    EXPECT_NE(page.find(*GbkToUtf8("<h2>测试软件</h2>")), std::string::npos);
    for (const char* chart : {"copies", "versions", "spread"}) {
        const std::string marker = std::string("data-chart=\"") + chart + "\"";
        std::size_t count = 0;
        for (std::size_t at = page.find(marker); at != std::string::npos; at = page.find(marker, at + 1)) {
            ++count;
        }
        EXPECT_EQ(count, 2u) << chart;
    }
    // Names and versions are text, never markup.
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_EQ(page.find("<svg onload"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    // Nothing that a browser would fetch.
    for (const char* reference : {"src=", "href=", "url(", "@import", "http:", "https:"}) {
        EXPECT_EQ(page.find(reference), std::string::npos) << reference;
    }
}

}  // namespace
}  // namespace pellmar
