#include "shared/Codepage.h"

#include <cstdint>
#include <cstring>

#include "shared/CodepagePlatform.h"

namespace pellmar {

namespace {

// Length of the well-formed UTF-8 sequence at text[pos], or 0 when there is none. On 0,
// `invalidLength` receives the length of the maximal ill-formed part (at least 1), the unit
// that a lenient decoder replaces with one U+FFFD.
//
// Well-formed means what JavaScript's decodeURIComponent accepts: no overlong form, no
// surrogate (U+D800 to U+DFFF), nothing above U+10FFFF.
inline std::size_t Utf8SequenceAt(std::string_view text, std::size_t pos, std::size_t* invalidLength) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(pos);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) {
            low = 0xA0;  // shorter forms are overlong
        } else if (lead == 0xED) {
            high = 0x9F;  // surrogates
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) {
            low = 0x90;  // overlong
        } else if (lead == 0xF4) {
            high = 0x8F;  // above U+10FFFF
        }
    } else {
        *invalidLength = 1;
        return 0;
    }
    // The sequence ends at the first byte that does not fit or at the end of the text; the
    // bytes before it are the ill-formed part.
    std::size_t available = text.size() - pos;
    auto isTrail = [](unsigned char b) { return b >= 0x80 && b <= 0xBF; };
    if (available < 2 || byte(pos + 1) < low || byte(pos + 1) > high) {
        *invalidLength = 1;
        return 0;
    }
    if (length == 2) {
        return 2;
    }
    if (available < 3 || !isTrail(byte(pos + 2))) {
        *invalidLength = 2;
        return 0;
    }
    if (length == 3) {
        return 3;
    }
    if (available < 4 || !isTrail(byte(pos + 3))) {
        *invalidLength = 3;
        return 0;
    }
    return 4;
}

}  // namespace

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

std::optional<std::string> AnsiToUtf8(std::string_view ansi) {
    if (IsAscii(ansi)) {
        return std::string(ansi);
    }
    return platform::AnsiToUtf8(ansi);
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

std::optional<std::string> Utf8ToAnsi(std::string_view utf8) {
    if (IsAscii(utf8)) {
        return std::string(utf8);
    }
    if (!IsValidUtf8(utf8)) {
        return std::nullopt;
    }
    return platform::ValidUtf8ToCodePage(utf8, false);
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
            result += platform::ValidUtf8ToCodePage(bytes.substr(runStart, pos - runStart), true);
        }
        result += '?';
        pos += invalidLength;
        runStart = pos;
    }
    if (runStart < bytes.size()) {
        result += platform::ValidUtf8ToCodePage(bytes.substr(runStart), true);
    }
    return result;
}

}  // namespace pellmar
