#pragma once
// Comparing the ASCII parts of addresses (a scheme, a fragment's key) without regard to case.

#include <string_view>

namespace pellmar {

// True when `text` begins with `lowerPrefix`, the ASCII letters of `text` compared in either
// case. `lowerPrefix` is written in lower case; bytes outside A to Z are compared as they are.
inline bool StartsWithIgnoringCase(std::string_view text, std::string_view lowerPrefix) {
    if (text.size() < lowerPrefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != lowerPrefix[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace pellmar
