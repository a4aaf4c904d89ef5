// Code-page conversions off Windows: GBK as Windows code page 936 has it.
//
// The mapping is read from iconv's GBK once, into two tables; after that a conversion is a table
// look-up per character, which keeps the cipher fast. Code page 936 adds to iconv's GBK: the
// user-defined areas and the unassigned codes of rows A1 to A9, D7 and FE map to the private use
// area, and U+F8F5 is written as the single byte FF. The run table below adds them, so that both
// platforms give the same bytes (the unit tests compare every code with Windows').

#include <iconv.h>

#include <cstdint>
#include <memory>

#include "shared/Codepage.h"
#include "shared/CodepagePlatform.h"

namespace pellmar::platform {

namespace {

// Runs of consecutive double-byte codes that code page 936 maps to consecutive private-use
// characters: first code, first character, length.
struct PrivateUseRun {
    unsigned short code;
    unsigned short character;
    unsigned short count;
};
constexpr PrivateUseRun kPrivateUseRuns[] = {
    {0xA140, 0xE4C6, 63}, {0xA180, 0xE505, 33}, {0xA240, 0xE526, 63}, {0xA280, 0xE565, 33},
    {0xA2AB, 0xE766, 6},  {0xA2E3, 0xE76C, 2},  {0xA2EF, 0xE76E, 2},  {0xA2FD, 0xE770, 2},
    {0xA340, 0xE586, 63}, {0xA380, 0xE5C5, 33}, {0xA440, 0xE5E6, 63}, {0xA480, 0xE625, 33},
    {0xA4F4, 0xE772, 11}, {0xA540, 0xE646, 63}, {0xA580, 0xE685, 33}, {0xA5F7, 0xE77D, 8},
    {0xA640, 0xE6A6, 63}, {0xA680, 0xE6E5, 33}, {0xA6B9, 0xE785, 8},  {0xA6D9, 0xE78D, 7},
    {0xA6EC, 0xE794, 2},  {0xA6F3, 0xE796, 1},  {0xA6F6, 0xE797, 9},  {0xA740, 0xE706, 63},
    {0xA780, 0xE745, 33}, {0xA7C2, 0xE7A0, 15}, {0xA7F2, 0xE7AF, 13}, {0xA896, 0xE7BC, 11},
    {0xA8BC, 0xE7C7, 1},  {0xA8BF, 0xE7C8, 1},  {0xA8C1, 0xE7C9, 4},  {0xA8EA, 0xE7CD, 21},
    {0xA958, 0xE7E2, 1},  {0xA95B, 0xE7E3, 1},  {0xA95D, 0xE7E4, 3},  {0xA989, 0xE7E7, 13},
    {0xA997, 0xE7F4, 13}, {0xA9F0, 0xE801, 15}, {0xAAA1, 0xE000, 94}, {0xABA1, 0xE05E, 94},
    {0xACA1, 0xE0BC, 94}, {0xADA1, 0xE11A, 94}, {0xAEA1, 0xE178, 94}, {0xAFA1, 0xE1D6, 94},
    {0xD7FA, 0xE810, 5},  {0xF8A1, 0xE234, 94}, {0xF9A1, 0xE292, 94}, {0xFAA1, 0xE2F0, 94},
    {0xFBA1, 0xE34E, 94}, {0xFCA1, 0xE3AC, 94}, {0xFDA1, 0xE40A, 94}, {0xFE50, 0xE815, 47},
    {0xFE80, 0xE844, 33}, {0xFEA1, 0xE468, 94},
};

constexpr unsigned kEuroSign = 0x20AC;      // the single byte 80
constexpr unsigned kSingleByteFF = 0xF8F5;  // written as the single byte FF, never read
constexpr unsigned kFirstLead = 0x81, kLastLead = 0xFE;
constexpr unsigned kFirstTrail = 0x40, kLastTrail = 0xFE;
constexpr unsigned kTrailCount = kLastTrail - kFirstTrail + 1;

struct Gbk {
    // Character of each double-byte code, indexed by (lead - 81) * trail count + (trail - 40);
    // 0 where the code is no character.
    std::uint16_t toUnicode[(kLastLead - kFirstLead + 1) * kTrailCount] = {};
    // Code of each character of the Basic Multilingual Plane: a double-byte code (lead << 8 |
    // trail), a single byte, or 0 when code page 936 lacks it.
    std::uint16_t fromUnicode[0x10000] = {};

    Gbk() {
        iconv_t cd = iconv_open("UTF-16LE", "GBK");
        if (cd != reinterpret_cast<iconv_t>(-1)) {
            for (unsigned lead = kFirstLead; lead <= kLastLead; ++lead) {
                for (unsigned trail = kFirstTrail; trail <= kLastTrail; ++trail) {
                    char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                    unsigned char out[8];
                    char* inPtr = in;
                    char* outPtr = reinterpret_cast<char*>(out);
                    std::size_t inLeft = 2, outLeft = sizeof out;
                    iconv(cd, nullptr, nullptr, nullptr, nullptr);
                    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) &&
                        sizeof out - outLeft == 2) {
                        Set(lead, trail, static_cast<std::uint16_t>(out[0] | out[1] << 8));
                    }
                }
            }
            iconv_close(cd);
        }
        for (const PrivateUseRun& run : kPrivateUseRuns) {
            for (unsigned k = 0; k < run.count; ++k) {
                unsigned code = run.code + k;
                Set(code >> 8, code & 0xFF, static_cast<std::uint16_t>(run.character + k));
            }
        }
        fromUnicode[kEuroSign] = 0x80;
        fromUnicode[kSingleByteFF] = 0xFF;
    }

    void Set(unsigned lead, unsigned trail, std::uint16_t character) {
        toUnicode[(lead - kFirstLead) * kTrailCount + (trail - kFirstTrail)] = character;
        if (fromUnicode[character] == 0) {
            fromUnicode[character] = static_cast<std::uint16_t>(lead << 8 | trail);
        }
    }

    // Writes the code of the well-formed UTF-8 sequence of 2 to 4 bytes at utf8; returns the
    // end. A character the code page lacks becomes "?"; one beyond U+FFFF, a surrogate pair of
    // two units without a code, "??".
    char* PutCode(char* out, const unsigned char* utf8, std::size_t length) const {
        if (length == 4) {
            *out++ = '?';
            *out++ = '?';
            return out;
        }
        unsigned character = length == 2
                                 ? (utf8[0] & 0x1Fu) << 6 | (utf8[1] & 0x3Fu)
                                 : (utf8[0] & 0x0Fu) << 12 | (utf8[1] & 0x3Fu) << 6 | (utf8[2] & 0x3Fu);
        unsigned code = fromUnicode[character];
        if (code == 0) {
            *out++ = '?';
        } else if (code > 0xFF) {
            *out++ = static_cast<char>(code >> 8);
            *out++ = static_cast<char>(code & 0xFF);
        } else {
            *out++ = static_cast<char>(code);
        }
        return out;
    }

    unsigned CharacterOf(unsigned char lead, unsigned char trail) const {
        if (lead < kFirstLead || lead > kLastLead || trail < kFirstTrail || trail > kLastTrail) {
            return 0;
        }
        return toUnicode[(lead - kFirstLead) * kTrailCount + (trail - kFirstTrail)];
    }
};

const Gbk& GbkTables() {
    static const std::unique_ptr<const Gbk> tables = std::make_unique<const Gbk>();
    return *tables;
}

// Writes a character of the Basic Multilingual Plane as UTF-8; returns the end.
char* PutUtf8(char* out, unsigned c) {
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

}  // namespace

bool IsGbkLeadByte(unsigned char byte) {
    return byte >= kFirstLead && byte <= kLastLead;
}

std::optional<std::string> GbkToUtf8(std::string_view ansi) {
    const Gbk& gbk = GbkTables();
    // One byte gives at most three (the euro sign), two bytes at most three.
    std::string out(ansi.size() * 3, '\0');
    char* put = out.data();
    for (std::size_t pos = 0; pos < ansi.size();) {
        auto byte = static_cast<unsigned char>(ansi[pos]);
        if (byte < 0x80) {
            *put++ = static_cast<char>(byte);
            ++pos;
        } else if (byte == 0x80) {
            put = PutUtf8(put, kEuroSign);
            ++pos;
        } else {
            unsigned character =
                pos + 1 < ansi.size() ? gbk.CharacterOf(byte, static_cast<unsigned char>(ansi[pos + 1])) : 0;
            if (character == 0) {
                return std::nullopt;  // no character of the code page
            }
            put = PutUtf8(put, character);
            pos += 2;
        }
    }
    out.resize(static_cast<std::size_t>(put - out.data()));
    return out;
}

std::string ValidUtf8ToGbk(std::string_view utf8) {
    const Gbk& gbk = GbkTables();
    // No character takes more bytes in the code page than in UTF-8.
    std::string out(utf8.size(), '\0');
    char* put = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    while (p < end) {
        unsigned lead = *p;
        if (lead < 0x80) {
            *put++ = static_cast<char>(lead);
            ++p;
            continue;
        }
        std::size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        put = gbk.PutCode(put, p, length);
        p += length;
    }
    out.resize(static_cast<std::size_t>(put - out.data()));
    return out;
}

}  // namespace pellmar::platform

namespace pellmar {

std::optional<std::string> Utf8ToGbk(std::string_view utf8) {
    const platform::Gbk& gbk = platform::GbkTables();
    // The check and the conversion in one pass: each sequence is checked where it is read.
    // No character takes more bytes in the code page than in UTF-8.
    std::string out(utf8.size(), '\0');
    char* put = out.data();
    std::size_t invalidLength = 0;
    for (std::size_t pos = 0; pos < utf8.size();) {
        auto lead = static_cast<unsigned char>(utf8[pos]);
        if (lead < 0x80) {
            *put++ = static_cast<char>(lead);
            ++pos;
            continue;
        }
        std::size_t length = Utf8SequenceAt(utf8, pos, &invalidLength);
        if (length == 0) {
            return std::nullopt;
        }
        put = gbk.PutCode(put, reinterpret_cast<const unsigned char*>(utf8.data()) + pos, length);
        pos += length;
    }
    out.resize(static_cast<std::size_t>(put - out.data()));
    return out;
}

}  // namespace pellmar
