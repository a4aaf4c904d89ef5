// Code-page conversions off Windows: the ANSI code page is GBK (Windows code page 936), converted
// with iconv. iconv's GBK lacks what code page 936 adds to it: the user-defined areas and the
// unassigned codes of rows A1 to A9, D7, FE map to the private use area, and U+F8F5 is written as
// the single byte FF. The table below adds them, so that both platforms give the same bytes.

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "shared/CodepagePlatform.h"

namespace pellmar::platform {

namespace {

// One iconv descriptor per direction and thread, opened on first use and closed when the thread
// ends: opening one costs far more than converting a short text.
class IconvDescriptor {
  public:
    IconvDescriptor(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~IconvDescriptor() {
        if (ok()) {
            iconv_close(cd_);
        }
    }
    IconvDescriptor(const IconvDescriptor&) = delete;
    IconvDescriptor& operator=(const IconvDescriptor&) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
        return cd_;
    }

  private:
    iconv_t cd_;
};

iconv_t GbkToUtf8() {
    thread_local IconvDescriptor descriptor("UTF-8", "GBK");
    return descriptor.ok() ? descriptor.get() : reinterpret_cast<iconv_t>(-1);
}

iconv_t Utf8ToGbk() {
    thread_local IconvDescriptor descriptor("GBK", "UTF-8");
    return descriptor.ok() ? descriptor.get() : reinterpret_cast<iconv_t>(-1);
}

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

// The private-use character of a double-byte code, or 0.
char32_t PrivateUseOfCode(unsigned code) {
    for (const PrivateUseRun& run : kPrivateUseRuns) {
        if (code >= run.code && code < run.code + run.count) {
            return static_cast<char32_t>(run.character + (code - run.code));
        }
    }
    return 0;
}

// The double-byte code of a private-use character, or 0.
unsigned CodeOfPrivateUse(char32_t character) {
    for (const PrivateUseRun& run : kPrivateUseRuns) {
        if (character >= run.character && character < char32_t(run.character) + run.count) {
            return run.code + static_cast<unsigned>(character - run.character);
        }
    }
    return 0;
}

constexpr char32_t kSingleByteFFCharacter = 0xF8F5;

void AppendUtf8(std::string& out, char32_t c) {
    // Only private-use characters come here: three bytes.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
}

char32_t DecodeUtf8(const unsigned char* p, std::size_t length) {
    switch (length) {
        case 1:
            return p[0];
        case 2:
            return char32_t(p[0] & 0x1F) << 6 | (p[1] & 0x3F);
        case 3:
            return char32_t(p[0] & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
        default:
            return char32_t(p[0] & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6 |
                   (p[3] & 0x3F);
    }
}

std::size_t Utf8Length(unsigned char lead) {
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

}  // namespace

bool IsAnsiLeadByte(unsigned char byte) {
    return byte >= 0x81 && byte <= 0xFE;
}

std::optional<std::string> AnsiToUtf8(std::string_view ansi) {
    iconv_t cd = GbkToUtf8();
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    // A character takes at most three bytes of UTF-8 (the single byte 80 is the euro sign).
    std::string out(ansi.size() * 3, '\0');
    char* in = const_cast<char*>(ansi.data());
    std::size_t inLeft = ansi.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    while (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
        // EILSEQ or EINVAL: a private-use code of code page 936, or no character at all.
        char32_t character = 0;
        if (inLeft >= 2) {
            character =
                PrivateUseOfCode(static_cast<unsigned char>(in[0]) << 8 | static_cast<unsigned char>(in[1]));
        }
        if (character == 0) {
            return std::nullopt;
        }
        std::string utf8;
        AppendUtf8(utf8, character);
        std::memcpy(outPtr, utf8.data(), utf8.size());
        outPtr += utf8.size();
        outLeft -= utf8.size();
        in += 2;
        inLeft -= 2;
    }
    out.resize(out.size() - outLeft);
    return out;
}

std::string ValidUtf8ToCodePage(std::string_view utf8, bool /*codePage936*/) {
    std::string out;
    iconv_t cd = Utf8ToGbk();
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return out;
    }
    // A character of UTF-8 never takes more bytes in GBK.
    out.resize(utf8.size());
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1)) {
            break;
        }
        if (errno != EILSEQ) {
            break;  // cannot happen for valid UTF-8 and a large enough buffer
        }
        std::size_t length = Utf8Length(static_cast<unsigned char>(*in));
        char32_t character = DecodeUtf8(reinterpret_cast<const unsigned char*>(in), length);
        unsigned code = CodeOfPrivateUse(character);
        if (code != 0) {
            *outPtr++ = static_cast<char>(code >> 8);
            *outPtr++ = static_cast<char>(code & 0xFF);
            outLeft -= 2;
        } else if (character == kSingleByteFFCharacter) {
            *outPtr++ = '\xFF';
            --outLeft;
        } else {
            // A character GBK lacks: "?" for each of its UTF-16 units, as WideCharToMultiByte does.
            std::size_t marks = length == 4 ? 2 : 1;
            for (std::size_t k = 0; k < marks; ++k) {
                *outPtr++ = '?';
                --outLeft;
            }
        }
        in += length;
        inLeft -= length < inLeft ? length : inLeft;
    }
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace pellmar::platform
