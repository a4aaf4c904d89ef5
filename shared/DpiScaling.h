#pragma once
// The arithmetic of drawing a window for the screen's dots per inch. Every layout of the
// programs is written for 96 DPI (100 % scaling); at another DPI each length is scaled by
// dpi / 96 and rounded to the nearest pixel, halves away from zero, as MulDiv rounds, and each
// font height is rounded toward zero.

namespace pellmar {

inline constexpr int kBaseDpi = 96;

// A rectangle by its top-left corner and size.
struct LayoutRect {
    int left;
    int top;
    int width;
    int height;

    friend constexpr bool operator==(const LayoutRect&, const LayoutRect&) = default;
};

// The DPI to draw for: a DPI that is not positive (a failed query) counts as 96.
constexpr int UsableDpi(int dpi) {
    return dpi > 0 ? dpi : kBaseDpi;
}

// A length or position at 96 DPI scaled to `dpi`.
constexpr int ScaleForDpi(int value, int dpi) {
    const long long product = static_cast<long long>(value) * UsableDpi(dpi);
    const long long half = kBaseDpi / 2;
    return static_cast<int>(product >= 0 ? (product + half) / kBaseDpi : -((half - product) / kBaseDpi));
}

// A font's height at 96 DPI (negative: the character height) scaled to `dpi`, rounded toward
// zero: a text that fills its control at 96 DPI still fits the control's rounded size, where a
// font rounded up would push its last character onto a line that is cut off (-19 at 144 DPI is
// -28, not -29).
constexpr int ScaleFontHeightForDpi(int height, int dpi) {
    return static_cast<int>(static_cast<long long>(height) * UsableDpi(dpi) / kBaseDpi);
}

// A rectangle at 96 DPI scaled to `dpi`. Its edges are scaled, not its size, so that controls
// that touch at 96 DPI still touch and none grows over its neighbour.
constexpr LayoutRect ScaleForDpi(const LayoutRect& rect, int dpi) {
    const int left = ScaleForDpi(rect.left, dpi);
    const int top = ScaleForDpi(rect.top, dpi);
    return {left, top, ScaleForDpi(rect.left + rect.width, dpi) - left,
            ScaleForDpi(rect.top + rect.height, dpi) - top};
}

}  // namespace pellmar
