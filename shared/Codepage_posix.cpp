// Code-page conversions off Windows: the ANSI code page is GBK (Windows code page 936), converted
// with iconv.

#include <iconv.h>

#include <cerrno>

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
    // A GBK character takes at most three bytes of UTF-8 (the single byte 0x80 is the euro sign).
    std::string out(ansi.size() * 3, '\0');
    char* in = const_cast<char*>(ansi.data());
    std::size_t inLeft = ansi.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
        return std::nullopt;  // EILSEQ or EINVAL: not a text of the code page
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
        // A character GBK lacks: "?" for each of its UTF-16 units, as WideCharToMultiByte does.
        std::size_t length = Utf8Length(static_cast<unsigned char>(*in));
        std::size_t marks = length == 4 ? 2 : 1;
        for (std::size_t k = 0; k < marks && outLeft > 0; ++k) {
            *outPtr++ = '?';
            --outLeft;
        }
        in += length;
        inLeft -= length < inLeft ? length : inLeft;
    }
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace pellmar::platform
