#pragma once
// Text rules shared by every program.
//
// A text is a byte string in the machine's ANSI code page (GBK in practice). Positions are
// 0-based byte offsets in code; a search reports absence as std::nullopt. Every search,
// replacement and split treats a double-byte character as one unit, so a marker is only found
// where a character begins. Only the ASCII space and the ideographic space (GBK A1 A1) count
// as spaces; tabs, CR and LF do not.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellmar {

// True when the byte starts a double-byte character: on Windows by the ANSI code page
// (IsDBCSLeadByteEx), elsewhere by GBK's rule (0x81 to 0xFE).
bool IsLeadByte(unsigned char byte);

// Length of the character that starts at text[pos]: 2 for a lead byte followed by another
// byte, otherwise 1.
std::size_t CharLengthAt(std::string_view text, std::size_t pos);

// Position of the first `what` at or after `from` that begins at a character start and ends at a
// character end. A `from` inside a double-byte character counts from the next character.
// The empty `what` is found at `from` in a non-empty text (nowhere at or past its end, nowhere
// in an empty text). With ignoreCase, single-byte ASCII letters compare without regard to case;
// the bytes of double-byte characters always compare exactly.
std::optional<std::size_t> FindText(std::string_view text, std::string_view what, std::size_t from = 0,
                                    bool ignoreCase = false);

// Every occurrence of `what`, searched from the start, replaced by `with`; the empty `what`
// replaces nothing.
std::string ReplaceText(std::string_view text, std::string_view what, std::string_view with);

// The splitting rule: pieces between separators from left to right; an empty piece before a
// leading separator or between adjacent separators counts; the rest after the last separator
// counts only when it is not empty; the empty text gives no piece. The empty separator gives the
// whole text as one piece.
std::vector<std::string> SplitText(std::string_view text, std::string_view separator);

// ASCII letter case: only the letters A to Z and a to z change; every other byte stays.
constexpr char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The text with its ASCII letters in lower (upper) case where a character begins; the bytes of
// a double-byte character stay as they are, since a trail byte may fall into the range of the
// ASCII letters.
std::string LowerAsciiText(std::string_view text);
std::string UpperAsciiText(std::string_view text);

// True when the texts are equal, single-byte ASCII letters compared in either case and
// double-byte characters exactly.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// True when `text` begins with `prefix`, compared as EqualsIgnoringAsciiCase does.
bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix);

// Leading and trailing spaces (ASCII and ideographic) removed.
std::string TrimSpaces(std::string_view text);

// `text` without the bytes at both ends (TrimLeadingWhere: at its start) for which `isBlank`
// holds; each caller names its own rule of blanks. Byte by byte, for rules of ASCII control
// characters and the space: no such byte is ever the trail byte of a double-byte character
// (0x40 and above), so a character is never cut.
using BlankRule = bool (*)(char);
std::string_view TrimWhere(std::string_view text, BlankRule isBlank);
std::string_view TrimLeadingWhere(std::string_view text, BlankRule isBlank);

// Every space (ASCII and ideographic) removed, wherever it stands.
std::string RemoveSpaces(std::string_view text);

// The bytes up to, not including, the first zero byte.
std::string_view CutAtZero(std::string_view bytes);

// The value of a hexadecimal digit (0-9, a-f, A-F): 0 to 15; -1 for any other byte.
int HexDigitValue(char c);

// Full-width forms (GBK row A3, and the ideographic space) replaced by their ASCII twins.
std::string FullWidthToAscii(std::string_view text);

// Reads a number from text: full-width forms as ASCII, leading white space skipped, the
// longest leading decimal number (sign, digits, fraction, exponent) as a double; 0 when the
// text does not begin with a number. No hexadecimal, "inf" or "nan"; a number too large for a
// double reads as infinity. Uses strtod on the checked characters: call it with the "C" numeric
// locale, which the programs never change.
double ReadNumber(std::string_view text);

// Reads an integer the same way: full-width forms as ASCII, leading white space, an optional
// sign and the longest run of decimal digits; 0 when there is none. Saturates at the limits.
long long ReadInteger(std::string_view text);

// Reads the run of decimal digits that starts at `pos` and moves `pos` past it; nullopt, with
// `pos` unchanged, when no digit stands there or the number does not fit 64 bits. No sign, no
// blanks, no full-width forms: the strict form of protocol fields (lengths, ranges, ports).
std::optional<std::uint64_t> ReadDecimalDigits(std::string_view text, std::size_t& pos);

// The whole text as such a number; nullopt when it is empty or holds anything but digits.
std::optional<std::uint64_t> ParseDecimalDigits(std::string_view text);

// The fixed table of 35 two-byte symbols (70 bytes of GBK).
std::string_view SymbolTable();

// Entry n (1 to 35) of the symbol table; the empty text for any other n.
std::string_view SymbolAt(int n = 1);

// "□", entry 1: separates record fields and stored names.
inline std::string_view FieldSeparator() {
    return SymbolAt(1);
}
// "※", entry 35: stands for a line break inside configuration values.
inline std::string_view LineBreakSubstitute() {
    return SymbolAt(35);
}

// The text between the first `startMarker` at or after `from` and the next `endMarker` after
// it; the empty text when either is missing. "#引号" in a marker stands for the double quote.
std::string TextBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker,
                        std::size_t from = 0, bool ignoreCase = false);

}  // namespace pellmar
