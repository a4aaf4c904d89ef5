// Code-page conversions on Windows: the machine's ANSI code page through MultiByteToWideChar and
// WideCharToMultiByte.

#include <windows.h>

#include <climits>

#include "shared/Codepage.h"
#include "shared/CodepagePlatform.h"

namespace pellmar::platform {

namespace {

// Lead bytes of the ANSI code page, looked up once: the text rules ask for every byte.
struct LeadByteTable {
    bool lead[256] = {};
    LeadByteTable() {
        for (int b = 0; b < 256; ++b) {
            lead[b] = IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(b)) != FALSE;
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

std::string NarrowFrom(UINT codePage, std::wstring_view wide) {
    std::string text;
    if (wide.empty()) {
        return text;
    }
    // Characters the code page lacks become its default character "?" instead of a look-alike.
    DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    int size = static_cast<int>(wide.size());
    int needed = WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
        return text;
    }
    text.resize(static_cast<std::size_t>(needed));
    WideCharToMultiByte(codePage, flags, wide.data(), size, text.data(), needed, nullptr, nullptr);
    return text;
}

}  // namespace

bool IsAnsiLeadByte(unsigned char byte) {
    static const LeadByteTable table;
    return table.lead[byte];
}

std::optional<std::string> AnsiToUtf8(std::string_view ansi) {
    bool ok = false;
    std::wstring wide = WideFrom(CP_ACP, MB_ERR_INVALID_CHARS, ansi, &ok);
    if (!ok) {
        return std::nullopt;
    }
    return NarrowFrom(CP_UTF8, wide);
}

std::string ValidUtf8ToCodePage(std::string_view utf8, bool codePage936) {
    bool ok = false;
    std::wstring wide = WideFrom(CP_UTF8, 0, utf8, &ok);
    if (!ok) {
        return std::string();
    }
    UINT codePage = codePage936 ? 936 : GetACP();
    return NarrowFrom(codePage, wide);
}

}  // namespace pellmar::platform

namespace pellmar {

std::optional<std::string> Utf8ToAnsi(std::string_view utf8) {
    if (IsAscii(utf8)) {
        return std::string(utf8);
    }
    // Without MB_ERR_INVALID_CHARS, MultiByteToWideChar replaces ill-formed parts instead of
    // failing, so the text is checked first.
    if (!IsValidUtf8(utf8)) {
        return std::nullopt;
    }
    return platform::ValidUtf8ToCodePage(utf8, false);
}

}  // namespace pellmar
