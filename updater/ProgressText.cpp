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

std::string ProgressText(const DownloadProgress& progress) {
    constexpr double kMegabyte = 1048576.0;
    const double size = RoundHalfUp(static_cast<double>(progress.total) / kMegabyte, 2);
    const double done = RoundHalfUp(static_cast<double>(progress.downloaded) / kMegabyte, 2);
    const double elapsed = progress.elapsedMs > 0 ? static_cast<double>(progress.elapsedMs) : 10.0;
    const double speed = RoundHalfUp(static_cast<double>(progress.received) * 1000.0 / 1024.0 / elapsed, 1);

    std::string text = "文件大小：";
    text += FormatNumber(size);
    text += " MB    已下载：";
    text += FormatNumber(done);
    text += " MB\r\n\r\n下载速度：";
    text += FormatNumber(speed);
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
