#pragma once
// Conversions of the programs' texts, which are GBK (Windows code page 936) on every machine,
// whatever the machine's own code page: to and from UTF-8 (the cipher, HTTP bodies) and, on
// Windows, to and from UTF-16 for the "W" functions at every boundary with the system. On
// Windows they use MultiByteToWideChar / WideCharToMultiByte with code page 936, never CP_ACP;
// elsewhere tables read from iconv's GBK.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pellmar {

// True when every byte is below 0x80: such a text is the same in every code page and in UTF-8.
bool IsAscii(std::string_view text);

// GBK text as UTF-8; nullopt when a byte sequence is no character of code page 936.
std::optional<std::string> GbkToUtf8(std::string_view gbk);

// Strictly valid UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF)?
bool IsValidUtf8(std::string_view bytes);

// Valid UTF-8 as GBK text; a character that code page 936 lacks becomes "?" (one beyond
// U+FFFF "??"). nullopt when the input is not valid UTF-8. Defined per platform: off Windows
// the check and the conversion are one pass.
std::optional<std::string> Utf8ToGbk(std::string_view utf8);

// Any bytes read as UTF-8 (each maximal ill-formed part as one U+FFFD) and converted to code
// page 936, missing characters as "?" (U+FFFD among them). Used to decode HTTP response bodies.
std::string Utf8ToCodePage936Lossy(std::string_view bytes);

#ifdef _WIN32
// GBK text as UTF-16, for the W functions. A byte sequence that is no GBK character becomes
// what MultiByteToWideChar makes of it, as the A functions of a code page 936 system do.
std::wstring GbkToWide(std::string_view gbk);
// UTF-16 from the system as GBK text, by the rule of Utf8ToGbk: a character that GBK lacks
// becomes "?", a surrogate pair "??". Texts the user typed and names the system gives (a
// program's file name, a folder) pass through here.
std::string WideToGbk(std::wstring_view wide);
// True when WideToGbk loses nothing of the text: every character is one of GBK.
bool IsWholeGbk(std::wstring_view wide);
#endif

// Length of the well-formed UTF-8 sequence at text[pos], or 0 when there is none. On 0,
// `invalidLength` receives the length of the maximal ill-formed part (at least 1), the unit
// that a lenient decoder replaces with one U+FFFD. This is the rule of IsValidUtf8 one
// sequence at a time, inline so that a conversion can check as it goes.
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

}  // namespace pellmar
