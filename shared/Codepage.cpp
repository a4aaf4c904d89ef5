#include "shared/Codepage.h"

#include <cstdint>
#include <cstring>

#include "shared/CodepagePlatform.h"

namespace pellmar {

bool IsAscii(std::string_view text) {
    // Eight bytes at a time: cipher texts and most names and records are long runs of ASCII.
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    std::size_t pos = 0;
    for (; pos + 8 <= text.size(); pos += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + pos, 8);
        if ((word & kHighBits) != 0) {
            return false;
        }
    }
    for (; pos < text.size(); ++pos) {
        if (static_cast<unsigned char>(text[pos]) >= 0x80) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> GbkToUtf8(std::string_view gbk) {
    if (IsAscii(gbk)) {
        return std::string(gbk);
    }
    return platform::GbkToUtf8(gbk);
}

bool IsValidUtf8(std::string_view bytes) {
    std::size_t invalidLength = 0;
    for (std::size_t pos = 0; pos < bytes.size();) {
        if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
            ++pos;
            continue;
        }
        std::size_t length = Utf8SequenceAt(bytes, pos, &invalidLength);
        if (length == 0) {
            return false;
        }
        pos += length;
    }
    return true;
}

std::string Utf8ToCodePage936Lossy(std::string_view bytes) {
    if (IsAscii(bytes)) {
        return std::string(bytes);
    }
    // Well-formed runs are converted as a whole; each maximal ill-formed part stands for one
    // U+FFFD, which code page 936 lacks, and so becomes "?".
    std::string result;
    std::size_t runStart = 0;
    std::size_t invalidLength = 0;
    for (std::size_t pos = 0; pos < bytes.size();) {
        std::size_t length = Utf8SequenceAt(bytes, pos, &invalidLength);
        if (length != 0) {
            pos += length;
            continue;
        }
        if (pos > runStart) {
            result += platform::ValidUtf8ToGbk(bytes.substr(runStart, pos - runStart));
        }
        result += '?';
        pos += invalidLength;
        runStart = pos;
    }
    if (runStart < bytes.size()) {
        result += platform::ValidUtf8ToGbk(bytes.substr(runStart));
    }
    return result;
}

}  // namespace pellmar
