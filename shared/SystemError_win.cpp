// System errors on Windows: GetLastError and FormatMessageW.

#include <windows.h>

#include "shared/Codepage.h"
#include "shared/SystemError.h"

namespace pellmar {

namespace {

// WinINet's codes have their texts in wininet.dll, not in the system's message table.
constexpr long long kFirstWinInetError = 12000;
// The bounds are inclusive, and SystemErrorText checks both ends.
constexpr long long kLastWinInetError = 12999;

DWORD FormatText(DWORD source, HMODULE module, DWORD code, wchar_t* text, DWORD capacity) {
    // FORMAT_MESSAGE_IGNORE_INSERTS returns texts with %1-style inserts as written instead of
    // reading the null argument list. Language 0 lets the system choose. The result is the number
    // of characters written without the terminator, or 0 on failure.
    return FormatMessageW(source | FORMAT_MESSAGE_IGNORE_INSERTS, module, code, 0, text, capacity, nullptr);
}

}  // namespace

long long LastSystemError() {
    return static_cast<long long>(GetLastError());
}

void SetLastSystemError(long long code) {
    SetLastError(static_cast<DWORD>(code));
}

std::string SystemErrorText(long long code) {
    // GetModuleHandleW and FormatMessageW can change the last error. It is restored at the end, so
    // that fetching a text does not change the code a caller reads next.
    const DWORD saved = GetLastError();
    wchar_t text[512] = {};
    const DWORD capacity = sizeof text / sizeof text[0];
    DWORD length = 0;
    if (code >= kFirstWinInetError && code <= kLastWinInetError) {
        // GetModuleHandleW only finds an already loaded module; it does not load wininet.dll.
        if (HMODULE wininet = GetModuleHandleW(L"wininet.dll")) {
            length =
                FormatText(FORMAT_MESSAGE_FROM_HMODULE, wininet, static_cast<DWORD>(code), text, capacity);
        }
    }
    // Falls back to the system table when wininet.dll is not loaded or has no text for the code.
    if (length == 0) {
        length = FormatText(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, static_cast<DWORD>(code), text, capacity);
    }
    // Strips the line end and spaces that system texts end with; for example, "Access is
    // denied.\r\n" becomes "Access is denied.".
    while (length > 0 &&
           (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' ')) {
        --length;
    }
    SetLastError(saved);
    return length == 0 ? std::string("(the system has no text for it)")
                       : WideToGbk(std::wstring_view(text, length));
}

}  // namespace pellmar
