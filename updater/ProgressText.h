#pragma once
// What the download window shows after every chunk: the status text with size, amount
// downloaded and speed, and the position of the progress bar.

#include <cstdint>
#include <string>

namespace pellmar {

// The progress of one download, handed out after every chunk written to the file.
struct DownloadProgress {
    // Expected size of the complete file: the response's content length plus the resume
    // offset (just the offset when the server sends no length).
    std::int64_t total = 0;
    // Bytes in the local file so far: the resume offset plus the bytes of this run.
    std::int64_t downloaded = 0;
    // Milliseconds since this run's transfer began; 10 when the measured value is 0.
    std::int64_t elapsedMs = 10;
    // Bytes received in this run only.
    std::int64_t received = 0;
};

// The progress bar runs from 0 to this value (ten-thousandths of the file).
inline constexpr int kProgressBarRange = 10000;

// Rounds half away from zero to `decimals` places. A term of 1e-12 is added to the scaled
// magnitude before the halves are decided, so that 1.005 rounds to 1.01 although the stored
// double lies just below 1.005.
double RoundHalfUp(double value, int decimals);

// At most 13 significant digits, without trailing zeros or a trailing decimal point ("%.13g").
std::string FormatNumber(double value);

// The text of RoundHalfUp(value, decimals) as FormatNumber prints it, made without printf: the
// progress text is built after every chunk of a download, and printing floating point is its
// largest cost.
std::string FormatRounded(double value, int decimals);

// "文件大小：<S> MB    已下载：<D> MB", an empty line, "下载速度：<V> KB/秒" and a final line
// break: S and D in units of 1048576 bytes to 2 decimals, V the average speed of this run in
// units of 1024 bytes per second to 1 decimal.
std::string ProgressText(const DownloadProgress& progress);

// downloaded * 10000 / total with the fraction cut off, held within 0 to 10000; 0 while the
// total is unknown (0).
int ProgressBarPosition(std::int64_t total, std::int64_t downloaded);

}  // namespace pellmar
