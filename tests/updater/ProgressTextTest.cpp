/*
 * Checks what the updater shows while downloading: half-up rounding to a number of decimals,
 * printing with thirteen significant digits and no trailing zeros, and the assembled progress
 * text. In that text, sizes are bytes divided by 1048576 and the speed is bytes per second divided
 * by 1024. The cases cover values that sit on rounding halves and files past 4 GB. They also cover
 * bar positions, which must be cut rather than rounded and kept within 0 to 10000.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "updater/ProgressText.h"

namespace pellmar {
namespace {

// 1.005 and 2.675 are stored as doubles slightly below the half, yet they are expected to round
// up; 9.995 carries into a new integer digit and gives 10.
TEST(RoundHalfUpTest, HalvesGoAwayFromZeroEvenWhenStoredJustBelow) {
    struct Case {
        double value;
        int decimals;
        double expected;
    };
    const Case cases[] = {
        {1.005, 2, 1.01}, {2.675, 2, 2.68},     {2.861022949, 2, 2.86},  {1953.125, 1, 1953.1},
        {0.125, 2, 0.13}, {-2.675, 2, -2.68},   {0.0, 2, 0.0},           {0.004, 2, 0.0},
        {9.995, 2, 10.0}, {1953.15, 1, 1953.2}, {123456.0, 0, 123456.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(RoundHalfUp(c.value, c.decimals), c.expected) << c.value << " to " << c.decimals;
    }
    // -0.001 rounds to zero, and the result must be positive zero, so a minus sign never reaches
    // the printed text.
    EXPECT_FALSE(std::signbit(RoundHalfUp(-0.001, 2)));
}

TEST(FormatNumberTest, PrintsThirteenSignificantDigitsWithoutTrailingZeros) {
    EXPECT_EQ(FormatNumber(2.50), "2.5");
    EXPECT_EQ(FormatNumber(5.00), "5");
    EXPECT_EQ(FormatNumber(0.0), "0");
    EXPECT_EQ(FormatNumber(2.86), "2.86");
    EXPECT_EQ(FormatNumber(1953.1), "1953.1");
    EXPECT_EQ(FormatNumber(1.01), "1.01");
    EXPECT_EQ(FormatNumber(2048.0), "2048");
    // A fourteenth digit is dropped, so 1234567890123.4 prints as its thirteen integer digits
    // only.
    EXPECT_EQ(FormatNumber(1234567890123.4), "1234567890123");
}

TEST(FormatRoundedTest, PrintsWhatPrintfPrintsForTheRoundedNumber) {
    // Sizes and speeds as a download meets them, from bytes to terabytes, and their halves.
    std::uint64_t state = 88172645463325252u;
    // A xorshift generator with a fixed seed yields byte counts below 2 to the power 1 to 44, so
    // sizes from a few bytes up to 16 TB are tried; ASSERT stops at the first mismatch instead of
    // reporting thousands.
    for (int i = 0; i < 200000; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const double bytes = static_cast<double>(state % (1ull << (i % 44 + 1)));
        for (int decimals : {1, 2}) {
            const double value = bytes / 1048576.0;
            ASSERT_EQ(FormatRounded(value, decimals), FormatNumber(RoundHalfUp(value, decimals)))
                << bytes << " " << decimals;
        }
    }
    for (double value : {1.005, 2.675, 0.0, 0.05, 0.004, 9.995, 1e11, 123456789012.345, 1e15, -2.675}) {
        EXPECT_EQ(FormatRounded(value, 2), FormatNumber(RoundHalfUp(value, 2))) << value;
    }
    // With more decimals, small numbers take printf's exponent form.
    for (int decimals = 3; decimals <= 7; ++decimals) {
        for (double value : {0.00001, 0.000012, 0.0004, 0.12345, 12.3456789}) {
            EXPECT_EQ(FormatRounded(value, decimals), FormatNumber(RoundHalfUp(value, decimals)))
                << value << " " << decimals;
        }
    }
}

TEST(ProgressTextTest, FreshDownloadOfThreeMillionBytesInOneAndAHalfSeconds) {
    // The fields are total size, bytes held, elapsed milliseconds and bytes received in this run.
    // 3000000 / 1048576 = 2.861 gives 2.86 MB, and 3000000 bytes in 1500 ms is 2000000 bytes per
    // second, which divided by 1024 is 1953.125, shown as 1953.1 KB.
    const std::string text = ProgressText({3000000, 3000000, 1500, 3000000});
    EXPECT_EQ(text,
              "\xCE\xC4\xBC\xFE\xB4\xF3\xD0\xA1\xA3\xBA"
              "2.86 MB    "
              "\xD2\xD1\xCF\xC2\xD4\xD8\xA3\xBA"
              "2.86 MB\r\n\r\n"
              "\xCF\xC2\xD4\xD8\xCB\xD9\xB6\xC8\xA3\xBA"
              "1953.1 KB/\xC3\xEB\r\n\r\n");
    // The same text is checked as escaped bytes and as a narrow literal, so the test holds only
    // when the compiler encodes the literal with exactly those bytes.
    EXPECT_EQ(text, "文件大小：2.86 MB    已下载：2.86 MB\r\n\r\n下载速度：1953.1 KB/秒\r\n\r\n");
}

TEST(ProgressTextTest, ResumedDownloadAfterTheFirstChunk) {
    // 1000000 bytes were already there; the server sends 2000000 more.
    EXPECT_EQ(ProgressText({3000000, 1010240, 10, 10240}),
              "文件大小：2.86 MB    已下载：0.96 MB\r\n\r\n下载速度：1000 KB/秒\r\n\r\n");
    // The speed uses only the 10240 bytes of this run over 10 ms, which is 1024000 bytes per
    // second or 1000 KB. The shown amount and the bar use all 1010240 held bytes: 1010240 /
    // 3000000 × 10000 = 3367.5, cut to 3367.
    EXPECT_EQ(ProgressBarPosition(3000000, 1010240), 3367);
}

TEST(ProgressTextTest, UnknownSizeShowsZero) {
    EXPECT_EQ(ProgressText({0, 2097152, 1000, 2097152}),
              "文件大小：0 MB    已下载：2 MB\r\n\r\n下载速度：2048 KB/秒\r\n\r\n");
    EXPECT_EQ(ProgressBarPosition(0, 2097152), 0);
}

TEST(ProgressTextTest, HalvesOfMegabytesRoundUp) {
    // Just above and just below 2.675 MB and 1.005 MB.
    EXPECT_EQ(ProgressText({2804941, 1053819, 1000, 0}),
              "文件大小：2.68 MB    已下载：1.01 MB\r\n\r\n下载速度：0 KB/秒\r\n\r\n");
    // 2804941 / 1048576 = 2.6750002 and 1053819 / 1048576 = 1.0050001 round up. One byte less
    // gives 2.6749992 and 1.0049992, which round down, and 1.00 prints as 1.
    EXPECT_EQ(ProgressText({2804940, 1053818, 1000, 0}),
              "文件大小：2.67 MB    已下载：1 MB\r\n\r\n下载速度：0 KB/秒\r\n\r\n");
}

TEST(ProgressTextTest, FilesBeyondFourGigabytes) {
    const std::int64_t size = 5LL * 1024 * 1024 * 1024 + 512 * 1024;  // 5120.5 MB
    EXPECT_EQ(ProgressText({size, size / 2, 1000, size / 2}),
              "文件大小：5120.5 MB    已下载：2560.25 MB\r\n\r\n下载速度：2621696 KB/秒\r\n\r\n");
    // The size is 5369233408 bytes; its half gives exactly 5000, and one byte short of the whole
    // gives 9999.9999..., cut to 9999.
    EXPECT_EQ(ProgressBarPosition(size, size / 2), 5000);
    EXPECT_EQ(ProgressBarPosition(size, size - 1), 9999);
}

TEST(ProgressBarPositionTest, CutsTheFractionAndStaysInRange) {
    EXPECT_EQ(ProgressBarPosition(3000000, 3000000), 10000);
    EXPECT_EQ(ProgressBarPosition(3, 1), 3333);
    EXPECT_EQ(ProgressBarPosition(3, 2), 6666);
    EXPECT_EQ(ProgressBarPosition(100, 250), 10000);  // more than announced
    EXPECT_EQ(ProgressBarPosition(100, 0), 0);
    // These counts times 10000 exceed the 64-bit range, so the expected 7500 and 4999 need a
    // computation whose intermediate values do not overflow. INT64_MAX / 2 is just under half, so
    // its position is cut to 4999.
    EXPECT_EQ(ProgressBarPosition(4000000000000000000, 3000000000000000000), 7500);
    EXPECT_EQ(ProgressBarPosition(INT64_MAX, INT64_MAX / 2), 4999);
}

}  // namespace
}  // namespace pellmar
