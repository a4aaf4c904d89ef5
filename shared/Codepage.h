#pragma once
// Conversions between the ANSI code page and UTF-8. On Windows they use
// MultiByteToWideChar / WideCharToMultiByte with CP_ACP; elsewhere iconv with GBK.

#include <optional>
#include <string>
#include <string_view>

namespace pellmar {

// True when every byte is below 0x80: such a text is the same in every code page and in UTF-8.
bool IsAscii(std::string_view text);

// ANSI text as UTF-8; nullopt when the text cannot be converted.
std::optional<std::string> AnsiToUtf8(std::string_view ansi);

// Strictly valid UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF)?
bool IsValidUtf8(std::string_view bytes);

// Valid UTF-8 as ANSI text; a character the code page lacks becomes "?". nullopt when the
// input is not valid UTF-8.
std::optional<std::string> Utf8ToAnsi(std::string_view utf8);

// Any bytes read as UTF-8 (each maximal ill-formed part as one U+FFFD) and converted to code
// page 936, missing characters as "?" (U+FFFD among them). Used to decode HTTP response bodies.
std::string Utf8ToCodePage936Lossy(std::string_view bytes);

}  // namespace pellmar
