// Scaling the 96-DPI layouts to a screen's DPI: rounding of lengths and font heights, and
// rectangles whose neighbours stay neighbours.

#include "shared/DpiScaling.h"

#include <gtest/gtest.h>

namespace pellmar {
namespace {

TEST(DpiScalingTest, LengthsRoundToTheNearestPixelWithHalvesAwayFromZero) {
    struct Case {
        int value;
        int dpi;
        int expected;
    } cases[] = {
        {550, 96, 550},
        {0, 144, 0},
        {550, 120, 688},  // 687.5: a half rounds up
        {415, 120, 519},  // 518.75
        {1, 120, 1},      // 1.25
        {3, 120, 4},      // 3.75
        {415, 144, 623},  // 622.5
        {550, 144, 825},
        {550, 192, 1100},
        {10, 72, 8},    // 7.5 at a DPI below 96
        {-5, 144, -8},  // -7.5: a half rounds away from zero, as for a positive length
        // A failed DPI query (0 or below) draws at 96 DPI instead of collapsing the window.
        {550, 0, 550},
        // Large screens: no overflow on the way.
        {20000, 480, 100000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScaleForDpi(c.value, c.dpi), c.expected) << c.value << " at " << c.dpi;
    }
}

TEST(DpiScalingTest, FontHeightsRoundTowardZeroSoThatTextStillFitsItsControl) {
    struct Case {
        int height;
        int dpi;
        int expected;
    } cases[] = {
        {-12, 96, -12},  {-12, 120, -15}, {-12, 144, -18}, {-14, 192, -28}, {-21, 120, -26},  // -26.25
        {-19, 144, -28},  // -28.5: a font of -29 would no longer fit client-shell's 标签1 at 150 %
        {-21, 168, -36},  // -36.75
        {12, 144, 18},    // a positive height (the cell height) alike
        {13, 144, 19},    // 19.5
        {0, 144, 0},      // 0: the font mapper's default height stays the default
        {-12, 0, -12},    // a failed DPI query draws at 96 DPI
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScaleFontHeightForDpi(c.height, c.dpi), c.expected) << c.height << " at " << c.dpi;
    }
}

TEST(DpiScalingTest, RectanglesScaleTheirEdgesSoThatNeighboursStayNeighbours) {
    struct Case {
        LayoutRect rect;
        int dpi;
        LayoutRect expected;
    } cases[] = {
        {{326, 60, 124, 20}, 96, {326, 60, 124, 20}},
        {{326, 60, 124, 20}, 144, {489, 90, 186, 30}},
        {{326, 60, 124, 20}, 192, {652, 120, 248, 40}},
        // Left 1.5 rounds to 2 and right 3 stays 3: width 1, where the width alone (1.5) would
        // round to 2 and overlap the next control.
        {{1, 1, 1, 1}, 144, {2, 2, 1, 1}},
        {{16, 58, 330, 48}, 120, {20, 73, 413, 60}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScaleForDpi(c.rect, c.dpi), c.expected)
            << c.rect.left << "," << c.rect.top << " at " << c.dpi;
    }

    // Two controls that touch at 96 DPI touch at every DPI.
    const LayoutRect first{5, 7, 11, 13};
    const LayoutRect second{16, 20, 11, 13};
    for (int dpi : {96, 120, 144, 168, 192}) {
        const LayoutRect a = ScaleForDpi(first, dpi);
        const LayoutRect b = ScaleForDpi(second, dpi);
        EXPECT_EQ(a.left + a.width, b.left) << dpi;
        EXPECT_EQ(a.top + a.height, b.top) << dpi;
    }
}

}  // namespace
}  // namespace pellmar
