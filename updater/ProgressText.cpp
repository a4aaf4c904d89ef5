#include "updater/ProgressText.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace pellmar {

double RoundHalfUp(double value, int decimals) {
    if (value == 0.0) {
        return 0.0;
    }
    const double scale = std::pow(10.0, decimals);
    double whole = 0.0;
    const double fraction = std::modf(std::fabs(value) * scale + 1e-12, &whole);
    if (fraction >= 0.5) {
        whole += 1.0;
    }
    const double magnitude = whole / scale;
    if (magnitude == 0.0) {
        return 0.0;  // never a negative zero
    }
    return value < 0 ? -magnitude : magnitude;
}

std::string FormatNumber(double value) {
    char buffer[64];
    const int length = std::snprintf(buffer, sizeof buffer, "%.13g", value);
    return std::string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

std::string FormatRounded(double value, int decimals) {
    const double rounded = RoundHalfUp(value, decimals);
    // Below 1e12 units of the last decimal, every digit of the rounded number lies within the 13
    // significant digits of "%.13g", which therefore prints exactly those digits. With more than
    // four decimals a small number would take the exponent form instead: printf decides those.
    std::int64_t unitsPerWhole = 1;
    for (int i = 0; i < decimals; ++i) {
        unitsPerWhole *= 10;
    }
    const double units = std::fabs(rounded) * static_cast<double>(unitsPerWhole);
    if (decimals < 0 || decimals > 4 || !(units < 1e12)) {
        return FormatNumber(rounded);
    }
    const auto count = static_cast<std::int64_t>(std::llround(units));
    std::string text = rounded < 0 ? "-" : "";
    text += std::to_string(count / unitsPerWhole);
    std::int64_t fraction = count % unitsPerWhole;
    if (fraction != 0) {
        int digits = decimals;
        while (fraction % 10 == 0) {
            fraction /= 10;
            --digits;
        }
        const std::string fractionText = std::to_string(fraction);
        text += '.';
        text.append(static_cast<std::size_t>(digits) - fractionText.size(), '0');
        text += fractionText;
    }
    return text;
}

std::string ProgressText(const DownloadProgress& progress) {
    constexpr double kMegabyte = 1048576.0;
    const double elapsed = progress.elapsedMs > 0 ? static_cast<double>(progress.elapsedMs) : 10.0;
    std::string text;
    text.reserve(96);
    text += "文件大小：";
    text += FormatRounded(static_cast<double>(progress.total) / kMegabyte, 2);
    text += " MB    已下载：";
    text += FormatRounded(static_cast<double>(progress.downloaded) / kMegabyte, 2);
    text += " MB\r\n\r\n下载速度：";
    text += FormatRounded(static_cast<double>(progress.received) * 1000.0 / 1024.0 / elapsed, 1);
    text += " KB/秒\r\n\r\n";
    return text;
}

int ProgressBarPosition(std::int64_t total, std::int64_t downloaded) {
    if (total <= 0 || downloaded <= 0) {
        return 0;
    }
    if (downloaded >= total) {
        return kProgressBarRange;
    }
    if (downloaded <= INT64_MAX / kProgressBarRange) {
        return static_cast<int>(downloaded * kProgressBarRange / total);
    }
    // Beyond some hundred terabytes the product no longer fits; the ratio in floating point is
    // exact enough for ten-thousandths.
    const auto position =
        static_cast<std::int64_t>(static_cast<long double>(downloaded) * kProgressBarRange / total);
    return static_cast<int>(position);
}

}  // namespace pellmar
