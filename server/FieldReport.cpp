/*
 * Groups the spans by application and folds each group into that application's counts, version
 * shares and release spreads, then renders a report as fixed-width text. Each copy is reduced to
 * one chosen span, which gives when it was last seen and which version it counts for. Releases use
 * every span with a told version, with their first-seen times sorted so that a binary search
 * counts those begun before the end of each day. Times are shown in UTC through integer date
 * arithmetic.
 */
#include "server/FieldReport.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace pellmar {

namespace {

struct CopyState {
    long long lastSeen = 0;
    long long lastVersionFirstSeen = 0;
    std::string lastVersion;
};

ApplicationField ComputeApplication(const std::string& application,
                                    const std::vector<const CopyVersionSpan*>& spans, long long now) {
    ApplicationField field;
    field.application = application;
    std::map<std::string, CopyState> copies;
    for (const CopyVersionSpan* span : spans) {
        // operator[] gives a client's first span a zeroed state, which that span replaces whenever
        // its firstSeen is not negative.
        CopyState& copy = copies[span->client];
        // The version told last; of two told in the same second, the one first told later.
        if (span->lastSeen > copy.lastSeen ||
            (span->lastSeen == copy.lastSeen && span->firstSeen >= copy.lastVersionFirstSeen)) {
            // Example: spans (lastSeen 500, firstSeen 100, "1.2") and (500, 300, "1.3") of one
            // client leave "1.3".
            copy.lastSeen = span->lastSeen;
            copy.lastVersionFirstSeen = span->firstSeen;
            copy.lastVersion = span->version;
        }
    }
    std::map<std::string, int> shares;
    for (const auto& [client, copy] : copies) {
        // The bounds are strict: a copy last seen exactly 86400 seconds ago counts in 7 days but
        // not in the last day. Only copies under 30 days get a share, so the shares sum to
        // copiesLast30Days.
        const long long age = now - copy.lastSeen;
        field.copiesLastDay += age < kSecondsPerDay ? 1 : 0;
        field.copiesLast7Days += age < 7 * kSecondsPerDay ? 1 : 0;
        if (age < 30 * kSecondsPerDay) {
            ++field.copiesLast30Days;
            ++shares[copy.lastVersion];
        }
    }
    for (const auto& [version, count] : shares) {
        field.versions.push_back({version, count});
    }
    // Equal counts keep the map's order, by version text ascending, so the empty "not told"
    // version comes first among its ties.
    std::stable_sort(field.versions.begin(), field.versions.end(),
                     [](const VersionShare& a, const VersionShare& b) { return a.copies > b.copies; });

    // Releases: the first check-in of each told version, then its copies by the day they were first
    // seen on it.
    std::map<std::string, std::vector<long long>> firstSeenByVersion;
    for (const CopyVersionSpan* span : spans) {
        if (!span->version.empty()) {
            firstSeenByVersion[span->version].push_back(span->firstSeen);
        }
    }
    for (auto& [version, firstSeen] : firstSeenByVersion) {
        std::sort(firstSeen.begin(), firstSeen.end());
        ReleaseSpread release;
        release.version = version;
        release.firstSeen = firstSeen.front();
        // The days begun since the first check-in; the day under way counts with what it has so far.
        const long long elapsedDays =
            std::max<long long>(1, (now - release.firstSeen + kSecondsPerDay - 1) / kSecondsPerDay);
        const int days = static_cast<int>(std::clamp<long long>(elapsedDays, 0, kSpreadDays));
        for (int day = 1; day <= days; ++day) {
            const long long end = release.firstSeen + day * kSecondsPerDay;
            // lower_bound counts the first-seen times strictly before the end of day d. A span
            // first seen exactly at firstSeen + 86400 counts from day 2.
            release.copiesByDay.push_back(static_cast<int>(
                std::lower_bound(firstSeen.begin(), firstSeen.end(), end) - firstSeen.begin()));
        }
        field.releases.push_back(std::move(release));
    }
    // The map gave releases by version name. The stable sort orders them by first check-in and
    // keeps name order on ties.
    std::stable_sort(
        field.releases.begin(), field.releases.end(),
        [](const ReleaseSpread& a, const ReleaseSpread& b) { return a.firstSeen < b.firstSeen; });
    return field;
}

// The civil date of a day number counted from 1970-01-01 (the proleptic Gregorian calendar).
void CivilFromDays(long long days, long long& year, unsigned& month, unsigned& day) {
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    year = static_cast<long long>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

// Pads with spaces but never cuts, so a version longer than the width pushes the later columns
// right.
std::string Padded(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

std::string Percent(int part, int whole) {
    char text[32];
    // A zero whole prints "0.0 %" instead of dividing by zero.
    std::snprintf(text, sizeof text, "%.1f %%", whole > 0 ? 100.0 * part / whole : 0.0);
    return text;
}

}  // namespace

FieldReport ComputeFieldReport(const std::vector<CopyVersionSpan>& spans, long long now) {
    std::map<std::string, std::vector<const CopyVersionSpan*>> byApplication;
    for (const CopyVersionSpan& span : spans) {
        byApplication[span.application].push_back(&span);
    }
    FieldReport report;
    report.now = now;
    for (const auto& [application, applicationSpans] : byApplication) {
        report.applications.push_back(ComputeApplication(application, applicationSpans, now));
    }
    return report;
}

std::string UtcTimeText(long long secondsSince1970) {
    // Division truncates toward zero, so a time before 1970 has a negative remainder and borrows a
    // day below. For example, -1 becomes day -1 and second 86399, "1969-12-31 23:59 UTC".
    long long days = secondsSince1970 / kSecondsPerDay;
    long long seconds = secondsSince1970 % kSecondsPerDay;
    if (seconds < 0) {
        seconds += kSecondsPerDay;
        --days;
    }
    long long year = 0;
    unsigned month = 0;
    unsigned day = 0;
    CivilFromDays(days, year, month, day);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02lld:%02lld UTC", year, month, day, seconds / 3600,
                  seconds / 60 % 60);
    return text;
}

std::string FieldReportText(const FieldReport& report) {
    std::string text = "Copies and versions in the field, " + UtcTimeText(report.now) + "\n";
    if (report.applications.empty()) {
        text += "\nNo check-ins yet.\n";
    }
    for (const ApplicationField& field : report.applications) {
        text += "\n" + field.application + "\n";
        text += "  copies seen: " + std::to_string(field.copiesLastDay) + " in the last day, " +
                std::to_string(field.copiesLast7Days) + " in 7 days, " +
                std::to_string(field.copiesLast30Days) + " in 30 days\n";
        if (!field.versions.empty()) {
            text += "  versions of the copies seen in 30 days (each copy by the version it told last):\n";
            for (const VersionShare& share : field.versions) {
                text += "    " + Padded(share.version.empty() ? "(not told)" : share.version, 12) + " " +
                        Padded(std::to_string(share.copies), 7) + " " +
                        Percent(share.copies, field.copiesLast30Days) + "\n";
            }
        }
        if (!field.releases.empty()) {
            text += "  releases (copies seen running it within 1, 7 and 30 days of its first check-in):\n";
            for (const ReleaseSpread& release : field.releases) {
                text += "    " + Padded(release.version, 12) + " first " + UtcTimeText(release.firstSeen);
                for (int day : {1, 7, 30}) {
                    const std::size_t index = static_cast<std::size_t>(day - 1);
                    // copiesByDay holds only the days begun so far, so a release younger than 7 or
                    // 30 days shows "-" in those columns.
                    text += "  " + Padded(index < release.copiesByDay.size()
                                              ? std::to_string(release.copiesByDay[index])
                                              : std::string("-"),
                                          6);
                }
                text += "\n";
            }
        }
    }
    return text;
}

}  // namespace pellmar
