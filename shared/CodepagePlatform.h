#pragma once
// The conversions that differ per platform, behind Codepage.h. Only Codepage.cpp and Text.cpp
// call these; everything else uses Codepage.h and Text.h.

#include <optional>
#include <string>
#include <string_view>

namespace pellmar::platform {

// True when the byte is a lead byte of the ANSI code page (GBK's rule off Windows).
bool IsAnsiLeadByte(unsigned char byte);

// ANSI text (not pure ASCII) as UTF-8; nullopt when a byte sequence is not a character of the
// code page.
std::optional<std::string> AnsiToUtf8(std::string_view ansi);

// Valid UTF-8 as text of the ANSI code page (codePage936 false) or of code page 936
// (codePage936 true). Each UTF-16 unit without a character in the code page becomes "?", so a
// character beyond U+FFFF gives "??", as WideCharToMultiByte does.
std::string ValidUtf8ToCodePage(std::string_view utf8, bool codePage936);

}  // namespace pellmar::platform
