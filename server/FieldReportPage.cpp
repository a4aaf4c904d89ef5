/*
 * Renders a field report as one HTML string: a fixed head with inline style and a content security
 * policy, then, per application, a heading, three SVG charts and a release table. Every program
 * text passes through Html, which converts GBK to UTF-8 and escapes it. The versions and spread
 * charts both take colours from VersionColour, so a version has the same colour in each.
 * Coordinates are written with one decimal through Number.
 */
#include "server/FieldReportPage.h"

#include <algorithm>
#include <cstdio>

#include "shared/Codepage.h"

namespace pellmar {

namespace {

// Eight colours: the ninth release in first-check-in order takes the first colour again.
constexpr const char* kPalette[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728",
                                    "#9467bd", "#8c564b", "#e377c2", "#17becf"};

// A GBK text of the programs, escaped for HTML (text and attribute values alike).
std::string Html(std::string_view gbk) {
    std::string utf8;
    if (std::optional<std::string> converted = GbkToUtf8(gbk)) {
        utf8 = std::move(*converted);
    } else {
        // Bytes that are no GBK text (a damaged database) show as "?" rather than break the page.
        for (char c : gbk) {
            utf8 += static_cast<unsigned char>(c) < 0x80 ? c : '?';
        }
    }
    std::string escaped;
    for (char c : utf8) {
        // The bytes of multi-byte UTF-8 sequences are all at or above 0x80, match none of these
        // cases and pass unchanged.
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// One colour per version of an application, the same in every chart: the releases' colours in the
// order of their first check-ins, grey for the copies that told no version.
const char* VersionColour(const ApplicationField& field, const std::string& version) {
    // Releases hold only told versions, so the empty version of the "(not told)" copies matches
    // none and gets grey.
    for (std::size_t i = 0; i < field.releases.size(); ++i) {
        if (field.releases[i].version == version) {
            return kPalette[i % std::size(kPalette)];
        }
    }
    return "#999999";
}

std::string VersionLabel(const std::string& version) {
    return version.empty() ? std::string("(not told)") : version;
}

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Width and height equal the viewBox, so one unit is one pixel. The label serves both as
// aria-label and as the title element.
std::string SvgOpen(const char* chart, int width, int height, const std::string& label) {
    return "<svg class=\"chart\" data-chart=\"" + std::string(chart) + "\" role=\"img\" width=\"" +
           std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
           std::to_string(width) + " " + std::to_string(height) + "\" aria-label=\"" + label + "\"><title>" +
           label + "</title>";
}

std::string Text(double x, double y, const std::string& text, const char* anchor = "start") {
    return "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" text-anchor=\"" + anchor + "\">" + text +
           "</text>";
}

std::string CopiesChart(const ApplicationField& field) {
    const int counts[] = {field.copiesLastDay, field.copiesLast7Days, field.copiesLast30Days};
    const char* labels[] = {"last day", "7 days", "30 days"};
    // Bars scale to the largest of the three counts, at least 1, so all zeros draw flat bars.
    // Example: counts 5, 20 and 40 give the 7-day bar 150 * 20 / 40 = 75 pixels, its top at y 170
    // - 75 = 95.
    const int most = std::max(1, *std::max_element(std::begin(counts), std::end(counts)));
    constexpr int kWidth = 300, kHeight = 200, kBase = 170, kTop = 20;
    std::string svg = SvgOpen("copies", kWidth, kHeight, "Copies seen in the last day, 7 days and 30 days");
    for (int i = 0; i < 3; ++i) {
        const double height = static_cast<double>(kBase - kTop) * counts[i] / most;
        // The 60-wide bars start at x 30, 120 and 210. Their texts are centred at x + 30, the
        // count 4 pixels above the bar and the period 18 below the base.
        const double x = 30 + i * 90;
        svg += "<rect x=\"" + Number(x) + "\" y=\"" + Number(kBase - height) + "\" width=\"60\" height=\"" +
               Number(height) + "\" fill=\"" + kPalette[0] + "\"/>";
        svg += Text(x + 30, kBase - height - 4, std::to_string(counts[i]), "middle");
        svg += Text(x + 30, kBase + 18, labels[i], "middle");
    }
    return svg + "</svg>";
}

std::string VersionsChart(const ApplicationField& field) {
    constexpr int kWidth = 420, kRow = 24, kBarStart = 110, kBarWidth = 220;
    // At least one row high, so an application with no copy seen in 30 days still gets a 34-pixel
    // chart.
    const int height = std::max<int>(1, static_cast<int>(field.versions.size())) * kRow + 10;
    std::string svg =
        SvgOpen("versions", kWidth, height, "Share of each version among the copies seen in 30 days");
    int row = 0;
    for (const VersionShare& share : field.versions) {
        // Shares are of copiesLast30Days, the sum of the shares' copies, so the fractions add up
        // to 1. A zero total leaves each fraction 0.
        const double fraction =
            field.copiesLast30Days > 0 ? static_cast<double>(share.copies) / field.copiesLast30Days : 0;
        const double y = 5 + row * kRow;
        svg += Text(kBarStart - 6, y + 16, Html(VersionLabel(share.version)), "end");
        svg += "<rect x=\"" + std::to_string(kBarStart) + "\" y=\"" + Number(y + 3) + "\" width=\"" +
               Number(std::max(1.0, kBarWidth * fraction)) + "\" height=\"18\" fill=\"" +
               VersionColour(field, share.version) + "\"/>";
        svg += Text(kBarStart + kBarWidth * fraction + 6, y + 16,
                    std::to_string(share.copies) + " (" + Number(100 * fraction) + " %)");
        ++row;
    }
    return svg + "</svg>";
}

std::string SpreadChart(const ApplicationField& field) {
    constexpr int kWidth = 460, kHeight = 240, kLeft = 40, kRight = 340, kTop = 15, kBase = 205;
    // One vertical scale for all of an application's releases: the largest copiesByDay value, at
    // least 1.
    int most = 1;
    for (const ReleaseSpread& release : field.releases) {
        for (int copies : release.copiesByDay) {
            most = std::max(most, copies);
        }
    }
    std::string svg =
        SvgOpen("spread", kWidth, kHeight, "Copies running each release by the day since its first check-in");
    svg += "<line x1=\"" + std::to_string(kLeft) + "\" y1=\"" + std::to_string(kBase) + "\" x2=\"" +
           std::to_string(kRight) + "\" y2=\"" + std::to_string(kBase) + "\" stroke=\"#888\"/>";
    svg += "<line x1=\"" + std::to_string(kLeft) + "\" y1=\"" + std::to_string(kTop) + "\" x2=\"" +
           std::to_string(kLeft) + "\" y2=\"" + std::to_string(kBase) + "\" stroke=\"#888\"/>";
    svg += Text(kLeft - 4, kTop + 10, std::to_string(most), "end");
    svg += Text(kLeft - 4, kBase, "0", "end");
    for (int day : {1, 7, 14, 30}) {
        // Day d sits at 40 + 300 * (d - 1) / 29, so day 1 is on the y axis and day 30 at x 340.
        // Day 7 lands at about 102.1.
        const double x = kLeft + (kRight - kLeft) * (day - 1) / double(kSpreadDays - 1);
        svg += Text(x, kBase + 16, "day " + std::to_string(day), "middle");
    }
    int index = 0;
    for (const ReleaseSpread& release : field.releases) {
        const char* colour = VersionColour(field, release.version);
        std::string points;
        for (std::size_t day = 0; day < release.copiesByDay.size(); ++day) {
            // Index day holds day + 1 since the first check-in, so the points use the same mapping
            // as the tick labels. A release one day old draws a one-point polyline.
            const double x = kLeft + (kRight - kLeft) * static_cast<double>(day) / (kSpreadDays - 1);
            // y runs from kBase for 0 copies up to kTop for the scale's maximum, because SVG y
            // grows downward.
            const double y = kBase - static_cast<double>(kBase - kTop) * release.copiesByDay[day] / most;
            points += (points.empty() ? "" : " ") + Number(x) + "," + Number(y);
        }
        svg += "<polyline class=\"release\" fill=\"none\" stroke-width=\"2\" stroke=\"" +
               std::string(colour) + "\" points=\"" + points + "\"/>";
        // Legend entries stack 18 pixels apart to the right of the plot, in release order, that is
        // by first check-in.
        const double legendY = kTop + 8 + index * 18;
        svg += "<rect x=\"350\" y=\"" + Number(legendY - 9) + "\" width=\"10\" height=\"10\" fill=\"" +
               colour + "\"/>";
        svg += Text(366, legendY, Html(release.version));
        ++index;
    }
    return svg + "</svg>";
}

}  // namespace

std::string FieldReportPage(const FieldReport& report) {
    // The policy allows no source but inline style, so the page loads no resource and runs no
    // script. Everything it shows is in this string.
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
        "'unsafe-inline'\">"
        "<title>Copies and versions in the field</title><style>"
        "body{font-family:sans-serif;margin:24px;color:#222}"
        "section{border-top:1px solid #ccc;padding-top:8px;margin-top:16px}"
        ".charts{display:flex;flex-wrap:wrap;gap:24px;align-items:flex-start}"
        "figure{margin:0}figcaption{font-size:13px;color:#555;margin-bottom:4px}"
        "svg{font-size:12px;background:#fafafa}"
        "table{border-collapse:collapse;font-size:13px}td,th{padding:2px 10px;text-align:right}"
        "td:first-child,th:first-child{text-align:left}"
        "</style></head><body>\n<h1>Copies and versions in the field</h1>\n<p>As of " +
        Html(UtcTimeText(report.now)) + ".</p>\n";
    // An empty report still yields a whole page with its heading and time.
    if (report.applications.empty()) {
        page += "<p>No check-ins yet.</p>\n";
    }
    for (const ApplicationField& field : report.applications) {
        page += "<section class=\"application\"><h2>" + Html(field.application) +
                "</h2>\n<p>Copies seen: " + std::to_string(field.copiesLastDay) + " in the last day, " +
                std::to_string(field.copiesLast7Days) + " in 7 days, " +
                std::to_string(field.copiesLast30Days) + " in 30 days.</p>\n<div class=\"charts\">";
        page += "<figure><figcaption>Copies seen</figcaption>" + CopiesChart(field) + "</figure>";
        page += "<figure><figcaption>Versions of the copies seen in 30 days</figcaption>" +
                VersionsChart(field) + "</figure>";
        page += "<figure><figcaption>How fast each release spread</figcaption>" + SpreadChart(field) +
                "</figure>";
        page +=
            "</div>\n<table><tr><th>Release</th><th>First check-in</th><th>Day 1</th><th>Day 7</th><th>Day "
            "30</th></tr>";
        for (const ReleaseSpread& release : field.releases) {
            page += "<tr><td>" + Html(release.version) + "</td><td>" + Html(UtcTimeText(release.firstSeen)) +
                    "</td>";
            // copiesByDay[day - 1] exists only once that many days have begun; otherwise the cell
            // shows "-".
            for (std::size_t day : {1u, 7u, 30u}) {
                page +=
                    "<td>" +
                    (day <= release.copiesByDay.size() ? std::to_string(release.copiesByDay[day - 1]) : "-") +
                    "</td>";
            }
            page += "</tr>";
        }
        page += "</table></section>\n";
    }
    return page + "</body></html>\n";
}

}  // namespace pellmar
