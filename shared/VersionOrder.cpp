#include "shared/VersionOrder.h"

#include <algorithm>
#include <string>
#include <vector>

#include "shared/Text.h"

namespace pellmar {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The parts of the leading dotted version of `text` (full-width forms as ASCII, leading blanks
// skipped), each a run of digits without its leading zeros; fewer than three parts when the
// text does not begin with a dotted version.
std::vector<std::string> DottedParts(std::string_view text) {
    const std::string ascii = FullWidthToAscii(text);
    std::string_view s = ascii;
    std::size_t pos = 0;
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\r' || s[pos] == '\n')) {
        ++pos;
    }
    std::vector<std::string> parts;
    while (pos < s.size() && IsDigit(s[pos])) {
        std::size_t end = pos;
        while (end < s.size() && IsDigit(s[end])) {
            ++end;
        }
        std::string_view digits = s.substr(pos, end - pos);
        while (digits.size() > 1 && digits.front() == '0') {
            digits.remove_prefix(1);
        }
        parts.emplace_back(digits);
        // A dot continues the version only when digits follow it.
        if (end + 1 < s.size() && s[end] == '.' && IsDigit(s[end + 1])) {
            pos = end + 1;
        } else {
            break;
        }
    }
    return parts;
}

// Two runs of digits without leading zeros, compared as whole numbers of any length.
int CompareWholeNumbers(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

}  // namespace

int CompareVersions(std::string_view a, std::string_view b) {
    std::vector<std::string> partsA = DottedParts(a);
    std::vector<std::string> partsB = DottedParts(b);
    if (partsA.size() >= 3 || partsB.size() >= 3) {
        // A side that does not begin with digits at all reads as version 0, as in the decimal
        // reading.
        const std::size_t count = std::max(partsA.size(), partsB.size());
        partsA.resize(count, "0");
        partsB.resize(count, "0");
        for (std::size_t i = 0; i < count; ++i) {
            if (const int order = CompareWholeNumbers(partsA[i], partsB[i]); order != 0) {
                return order;
            }
        }
        return 0;
    }
    const double difference = ReadNumber(a) - ReadNumber(b);
    if (difference > kVersionTolerance) {
        return 1;
    }
    return difference < -kVersionTolerance ? -1 : 0;
}

bool IsWellFormedVersion(std::string_view text) {
    // Runs of digits joined by single dots: any count of dots reads under one of the two rules.
    std::size_t pos = 0;
    while (true) {
        const std::size_t start = pos;
        while (pos < text.size() && IsDigit(text[pos])) {
            ++pos;
        }
        if (pos == start) {
            return false;
        }
        if (pos == text.size()) {
            return true;
        }
        if (text[pos] != '.') {
            return false;
        }
        ++pos;
    }
}

}  // namespace pellmar
