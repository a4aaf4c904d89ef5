#pragma once
// The conversions that differ per platform, behind Codepage.h. Only Codepage.cpp and Text.cpp
// call these; everything else uses Codepage.h and Text.h.

#include <optional>
#include <string>
#include <string_view>

namespace pellmar::platform {

// True when the byte is a lead byte of code page 936.
bool IsGbkLeadByte(unsigned char byte);

// GBK text (not pure ASCII) as UTF-8; nullopt when a byte sequence is not a character of code
// page 936.
std::optional<std::string> GbkToUtf8(std::string_view gbk);

// Valid UTF-8 as GBK text. Each UTF-16 unit without a character in code page 936 becomes "?",
// so a character beyond U+FFFF gives "??", as WideCharToMultiByte does.
std::string ValidUtf8ToGbk(std::string_view utf8);

}  // namespace pellmar::platform
