#pragma once
// The report of what runs in the field, computed from the check-ins (SqliteCheckins.h): per
// application the copies seen in the last 1, 7 and 30 days, the share of each version among the
// copies seen in the last 30 days, and how fast each release spread. `pellmar-tool stats`
// prints it as text (FieldReportText) or writes it as one self-contained HTML page with SVG
// charts (FieldReportPage.h).
//
// A copy is a check-in's client (its client id, or its address when it sent none). A copy counts
// for the version it told last; copies that told none count as "(not told)". A release is a
// version as the copies tell it; it spread as fast as copies were first seen running it, counted
// from the first check-in that told it.

#include <string>
#include <vector>

#include "server/SqliteCheckins.h"

namespace pellmar {

inline constexpr long long kSecondsPerDay = 86400;
// The days a release's spread is followed for.
inline constexpr int kSpreadDays = 30;

struct VersionShare {
    std::string version;  // empty: the copies did not tell
    int copies = 0;
};

struct ReleaseSpread {
    std::string version;
    long long firstSeen = 0;
    // copiesByDay[d - 1]: the copies seen running it within d days of its first check-in, for
    // d = 1 up to the days elapsed until the report's time (at most kSpreadDays).
    std::vector<int> copiesByDay;
};

struct ApplicationField {
    std::string application;  // GBK
    int copiesLastDay = 0;
    int copiesLast7Days = 0;
    int copiesLast30Days = 0;
    std::vector<VersionShare> versions;   // most copies first
    std::vector<ReleaseSpread> releases;  // by first check-in
};

struct FieldReport {
    long long now = 0;                           // seconds since 1970 UTC
    std::vector<ApplicationField> applications;  // by name
};

FieldReport ComputeFieldReport(const std::vector<CopyVersionSpan>& spans, long long now);

// "2026-12-03 09:05 UTC".
std::string UtcTimeText(long long secondsSince1970);

// The report as lines of GBK text.
std::string FieldReportText(const FieldReport& report);

}  // namespace pellmar
