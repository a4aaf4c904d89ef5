// Code-page conversions on Windows: code page 936 through MultiByteToWideChar and
// WideCharToMultiByte, named explicitly, so that the texts are the same on a machine of any
// code page.

#include <windows.h>

#include <climits>

#include "shared/Codepage.h"
#include "shared/CodepagePlatform.h"

namespace pellmar::platform {

namespace {

constexpr UINT kGbkCodePage = 936;

// Lead bytes of code page 936, looked up once: the text rules ask for every byte.
struct LeadByteTable {
    bool lead[256] = {};
    LeadByteTable() {
        for (int b = 0; b < 256; ++b) {
            lead[b] = IsDBCSLeadByteEx(kGbkCodePage, static_cast<BYTE>(b)) != FALSE;
        }
    }
};

std::wstring WideFrom(UINT codePage, DWORD flags, std::string_view text, bool* ok) {
    std::wstring wide;
    *ok = text.size() <= INT_MAX;
    if (!*ok || text.empty()) {
        return wide;
    }
    int size = static_cast<int>(text.size());
    int needed = MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
    if (needed <= 0) {
        *ok = false;
        return wide;
    }
    wide.resize(static_cast<std::size_t>(needed));
    MultiByteToWideChar(codePage, flags, text.data(), size, wide.data(), needed);
    return wide;
}

std::string NarrowFrom(UINT codePage, std::wstring_view wide, bool* lost = nullptr) {
    std::string text;
    if (lost) {
        *lost = false;
    }
    if (wide.empty() || wide.size() > INT_MAX) {
        return text;
    }
    // Characters the code page lacks become its default character "?" instead of a look-alike.
    DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultOut = codePage == CP_UTF8 ? nullptr : &usedDefault;
    int size = static_cast<int>(wide.size());
    int needed = WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
        return text;
    }
    text.resize(static_cast<std::size_t>(needed));
    WideCharToMultiByte(codePage, flags, wide.data(), size, text.data(), needed, nullptr, usedDefaultOut);
    if (lost) {
        *lost = usedDefault != FALSE;
    }
    return text;
}

}  // namespace

bool IsGbkLeadByte(unsigned char byte) {
    static const LeadByteTable table;
    return table.lead[byte];
}

std::optional<std::string> GbkToUtf8(std::string_view gbk) {
    bool ok = false;
    std::wstring wide = WideFrom(kGbkCodePage, MB_ERR_INVALID_CHARS, gbk, &ok);
    if (!ok) {
        return std::nullopt;
    }
    return NarrowFrom(CP_UTF8, wide);
}

std::string ValidUtf8ToGbk(std::string_view utf8) {
    bool ok = false;
    std::wstring wide = WideFrom(CP_UTF8, 0, utf8, &ok);
    if (!ok) {
        return std::string();
    }
    return NarrowFrom(kGbkCodePage, wide);
}

}  // namespace pellmar::platform

namespace pellmar {

std::optional<std::string> Utf8ToGbk(std::string_view utf8) {
    if (IsAscii(utf8)) {
        return std::string(utf8);
    }
    // Without MB_ERR_INVALID_CHARS, MultiByteToWideChar replaces ill-formed parts instead of
    // failing, so the text is checked first.
    if (!IsValidUtf8(utf8)) {
        return std::nullopt;
    }
    return platform::ValidUtf8ToGbk(utf8);
}

std::wstring GbkToWide(std::string_view gbk) {
    bool ok = false;
    return platform::WideFrom(platform::kGbkCodePage, 0, gbk, &ok);
}

std::string WideToGbk(std::wstring_view wide) {
    return platform::NarrowFrom(platform::kGbkCodePage, wide);
}

bool IsWholeGbk(std::wstring_view wide) {
    bool lost = false;
    platform::NarrowFrom(platform::kGbkCodePage, wide, &lost);
    return !lost;
}

}  // namespace pellmar
