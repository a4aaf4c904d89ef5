#pragma once
// The order of version texts, one rule for every program that compares them.
//
// A version with two or more dots ("1.2.10") is a dotted version: its parts are whole numbers
// compared from the left, a missing part counting as 0, so 1.2.10 is newer than 1.2.9 and 1.2
// equals 1.2.0. A version with at most one dot ("1.8", "1.10") keeps the decimal reading that
// stored records and installed clients rely on: it is read as a number (ReadNumber) and is newer
// only when greater by more than 1e-7, so 1.10 (read as 1.1) is older than 1.9. When either of
// the two versions compared is dotted, both are compared part by part ("1.2" against "1.2.1").
// Both readings take full-width digits and dots as ASCII and skip leading blanks, and read the
// leading version only ("2.0.1 beta" is 2.0.1).

#include <string_view>

namespace pellmar {

inline constexpr double kVersionTolerance = 1e-7;

// Negative when `a` is older than `b`, 0 when they count as the same version, positive when `a`
// is newer.
int CompareVersions(std::string_view a, std::string_view b);

// True when `candidate` is newer than `current`.
inline bool IsNewerVersion(std::string_view candidate, std::string_view current) {
    return CompareVersions(candidate, current) > 0;
}

// True when the whole text is a version that one of the two readings reads exactly: digits
// with at most one "." and more digits ("1", "1.8"), or two or more dot-separated runs of
// digits ("1.2.3"), ASCII only, nothing before or after. What an author may publish.
bool IsWellFormedVersion(std::string_view text);

}  // namespace pellmar
