/*
 * Works on GBK byte strings one character at a time, so that searches, replacements, splits and
 * case changes match only at character starts. CharLengthAt decides from a lead byte whether a
 * character takes one or two bytes, and the other helpers walk forward from a known start with it.
 * The number readers first map full-width digits, signs and the ideographic space to ASCII through
 * FullWidthToAscii, then parse that ASCII copy. A fixed GBK symbol table and a marker-based
 * extractor round out the helpers.
 */
#include "shared/Text.h"

#include <cstdlib>
#include <limits>

#include "shared/CodepagePlatform.h"

namespace pellmar {

namespace {

// The ideographic space, GBK A1 A1.
constexpr std::string_view kIdeographicSpace = "\xA1\xA1";

inline unsigned char ByteAt(std::string_view text, std::size_t pos) {
    return static_cast<unsigned char>(text[pos]);
}

// Length of the space character at text[pos] (1 or 2), or 0 when none stands there.
std::size_t SpaceLengthAt(std::string_view text, std::size_t pos) {
    // Because pos is a character start, this byte cannot be the trail of a double-byte character.
    if (text[pos] == ' ') {
        return 1;
    }
    // Besides the two bytes matching, CharLengthAt must read them as one character, so an A1 A1
    // pair is taken as a space only when the lead byte counts as a GBK lead.
    if (text.substr(pos, 2) == kIdeographicSpace && CharLengthAt(text, pos) == 2) {
        return 2;
    }
    return 0;
}

// Does `what` stand at text[pos], where pos is a character start? Double-byte characters compare
// exactly; with ignoreCase, single-byte ASCII letters compare without regard to case. The match
// must also end where a character ends.
bool MatchesAt(std::string_view text, std::size_t pos, std::string_view what, bool ignoreCase) {
    // Too few bytes left fails at once; for example, 3 bytes left against a 4-byte `what` fails.
    if (text.size() - pos < what.size()) {
        return false;
    }
    std::size_t k = 0;
    while (k < what.size()) {
        // The length comes from the text, not from `what`, so a text lead byte decides how many
        // bytes of `what` are compared together.
        std::size_t length = CharLengthAt(text, pos + k);
        if (k + length > what.size()) {
            return false;  // `what` ends inside a double-byte character of the text
        }
        if (length == 1) {
            char a = text[pos + k], b = what[k];
            if (a != b && !(ignoreCase && LowerAscii(a) == LowerAscii(b))) {
                return false;
            }
        } else if (text[pos + k] != what[k] || text[pos + k + 1] != what[k + 1]) {
            return false;
        }
        k += length;
    }
    return true;
}

}  // namespace

bool IsLeadByte(unsigned char byte) {
    return platform::IsGbkLeadByte(byte);
}

std::size_t CharLengthAt(std::string_view text, std::size_t pos) {
    // A lead byte in the last position counts as one byte, so a truncated double-byte character at
    // the end is stepped over singly and a walk stops exactly at text.size().
    return pos + 1 < text.size() && IsLeadByte(ByteAt(text, pos)) ? 2 : 1;
}

std::optional<std::size_t> FindText(std::string_view text, std::string_view what, std::size_t from,
                                    bool ignoreCase) {
    // Character starts are only known when walking from the beginning of the text.
    std::size_t pos = 0;
    // If from falls inside a double-byte character, the search starts after it; for example, with
    // "A" followed by a two-byte character and from = 2, pos goes 0, 1, 3.
    while (pos < from && pos < text.size()) {
        pos += CharLengthAt(text, pos);
    }
    if (what.empty()) {
        // An empty `what` matches at the first character start at or after from, but not at the
        // very end of the text.
        return pos < text.size() ? std::optional<std::size_t>(pos) : std::nullopt;
    }
    for (; pos < text.size() && text.size() - pos >= what.size(); pos += CharLengthAt(text, pos)) {
        if (MatchesAt(text, pos, what, ignoreCase)) {
            return pos;
        }
    }
    return std::nullopt;
}

std::string ReplaceText(std::string_view text, std::string_view what, std::string_view with) {
    // An empty `what` would match everywhere without advancing, so the text is returned unchanged.
    if (what.empty()) {
        return std::string(text);
    }
    std::string result;
    result.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Matches are taken only at character starts, and inserted text is not scanned again; for
        // example, replacing "a" with "aa" in "aa" gives "aaaa".
        if (MatchesAt(text, pos, what, false)) {
            result += with;
            pos += what.size();
        } else {
            std::size_t length = CharLengthAt(text, pos);
            result += text.substr(pos, length);
            pos += length;
        }
    }
    return result;
}

std::vector<std::string> SplitText(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    // Empty text gives no pieces at all, not one empty piece.
    if (text.empty()) {
        return pieces;
    }
    if (separator.empty()) {
        pieces.emplace_back(text);
        return pieces;
    }
    std::size_t pieceStart = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Adjacent separators give empty pieces, and a leading separator gives an empty first
        // piece, but a trailing one adds none: "a,,b" gives a, "", b; ",a" gives "", a; "a,b,"
        // gives a, b.
        if (MatchesAt(text, pos, separator, false)) {
            pieces.emplace_back(text.substr(pieceStart, pos - pieceStart));
            pos += separator.size();
            pieceStart = pos;
        } else {
            pos += CharLengthAt(text, pos);
        }
    }
    if (pieceStart < text.size()) {
        pieces.emplace_back(text.substr(pieceStart));
    }
    return pieces;
}

namespace {

// Applies `change` to each byte that is a single-byte character.
template <typename Change>
std::string ChangeSingleBytes(std::string_view text, Change change) {
    std::string changed(text);
    for (std::size_t pos = 0; pos < changed.size();) {
        const std::size_t length = CharLengthAt(changed, pos);
        // GBK trail bytes run from 0x40, which overlaps ASCII letters, so only single-byte
        // characters are changed and double-byte characters stay intact.
        if (length == 1) {
            changed[pos] = change(changed[pos]);
        }
        pos += length;
    }
    return changed;
}

}  // namespace

std::string LowerAsciiText(std::string_view text) {
    return ChangeSingleBytes(text, LowerAscii);
}

std::string UpperAsciiText(std::string_view text) {
    return ChangeSingleBytes(text, UpperAscii);
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    // The size test comes first because MatchesAt only checks that b matches the start of a.
    return a.size() == b.size() && MatchesAt(a, 0, b, true);
}

bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
    return MatchesAt(text, 0, prefix, true);
}

std::string_view TrimLeadingWhere(std::string_view text, BlankRule isBlank) {
    // This works byte by byte: isBlank sees single bytes, not characters, unlike TrimSpaces.
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    return text;
}

std::string_view TrimWhere(std::string_view text, BlankRule isBlank) {
    text = TrimLeadingWhere(text, isBlank);
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string TrimSpaces(std::string_view text) {
    std::size_t start = 0;
    std::size_t end = 0;  // end of the last character that is not a space
    // leading stays true until the first non-space character, so a text made only of spaces gives
    // an empty string.
    bool leading = true;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t space = SpaceLengthAt(text, pos);
        // Stepping by the space's own length keeps an A1 A1 pair together.
        std::size_t length = space != 0 ? space : CharLengthAt(text, pos);
        if (space == 0) {
            if (leading) {
                start = pos;
                leading = false;
            }
            // end moves only past non-space characters, so trailing spaces of either width are
            // dropped; for example, "  ab  " gives start 2 and end 4, which is "ab".
            end = pos + length;
        }
        pos += length;
    }
    return leading ? std::string() : std::string(text.substr(start, end - start));
}

std::string RemoveSpaces(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t space = SpaceLengthAt(text, pos);
        if (space != 0) {
            pos += space;
            continue;
        }
        std::size_t length = CharLengthAt(text, pos);
        // Characters are copied whole, so a double-byte character whose trail byte is 0x20 is
        // kept.
        result += text.substr(pos, length);
        pos += length;
    }
    return result;
}

std::string_view CutAtZero(std::string_view bytes) {
    std::size_t zero = bytes.find('\0');
    // With no zero byte, the whole view is returned.
    return zero == std::string_view::npos ? bytes : bytes.substr(0, zero);
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    // -1 marks any character that is not a hexadecimal digit, so callers can tell it apart from
    // the values 0 to 15.
    return -1;
}

std::string FullWidthToAscii(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t length = CharLengthAt(text, pos);
        if (length == 2) {
            unsigned char lead = ByteAt(text, pos), trail = ByteAt(text, pos + 1);
            // For example, A3 B1 becomes 0xB1 - 0x80 = 0x31, the digit 1.
            if (lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE) {
                result += static_cast<char>(trail - 0x80);  // row A3 holds ASCII 21 to 7E
                pos += 2;
                continue;
            }
            // The ideographic space becomes one ASCII space, so it also counts as white space for
            // the number readers.
            if (lead == 0xA1 && trail == 0xA1) {
                result += ' ';
                pos += 2;
                continue;
            }
        }
        // Any other character, of either width, is copied unchanged.
        result += text.substr(pos, length);
        pos += length;
    }
    return result;
}

namespace {

bool IsWhiteSpace(char c) {
    // '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return.
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::size_t SkipDigits(std::string_view text, std::size_t pos) {
    while (pos < text.size() && IsDigit(text[pos])) {
        ++pos;
    }
    return pos;
}

// The text of a number with its full-width forms as ASCII, and where its digits begin: after
// leading white space and an optional sign.
struct NumberText {
    std::string ascii;
    // Index in ascii just after the white space and sign, set even when no digit follows.
    std::size_t digitsAt = 0;
    // Set only by a '-'; the readers apply it after parsing the unsigned digits.
    bool negative = false;
};

NumberText StartOfNumber(std::string_view text) {
    NumberText number;
    // After the conversion, full-width digits, signs and spaces read as ASCII, so the scan below
    // and the readers look only at ASCII bytes.
    number.ascii = FullWidthToAscii(text);
    std::string_view s = number.ascii;
    std::size_t pos = 0;
    while (pos < s.size() && IsWhiteSpace(s[pos])) {
        ++pos;
    }
    // At most one sign is taken; "+-5" has no digits at digitsAt, so it reads as 0.
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        number.negative = s[pos] == '-';
        ++pos;
    }
    number.digitsAt = pos;
    return number;
}

}  // namespace

double ReadNumber(std::string_view text) {
    NumberText number = StartOfNumber(text);
    std::string_view s = number.ascii;
    // The longest leading decimal number: digits, optional "." with digits, optional exponent.
    std::size_t start = number.digitsAt;
    std::size_t end = SkipDigits(s, start);
    // Digits on either side of the point are enough: "5." and ".5" are read, but "." alone has
    // none.
    bool anyDigit = end > start;
    if (end < s.size() && s[end] == '.') {
        std::size_t fractionEnd = SkipDigits(s, end + 1);
        anyDigit = anyDigit || fractionEnd > end + 1;
        end = fractionEnd;
    }
    if (!anyDigit) {
        // Without digits the result is 0.0, whatever the sign.
        return 0.0;
    }
    if (end < s.size() && (s[end] == 'e' || s[end] == 'E')) {
        std::size_t exponent = end + 1;
        if (exponent < s.size() && (s[exponent] == '+' || s[exponent] == '-')) {
            ++exponent;
        }
        std::size_t exponentEnd = SkipDigits(s, exponent);
        // The exponent is taken only when digits follow it, so "3e" and "3e+" both read as 3.
        if (exponentEnd > exponent) {
            end = exponentEnd;
        }
    }
    // The characters are checked above, so strtod reads exactly them (no hexadecimal, no
    // "inf"); it also gives the right limit when the number is too large or too small.
    std::string digits(s.substr(start, end - start));
    // strtod sees only the unsigned digits, since the sign is applied afterwards; "-0" therefore
    // gives -0.0.
    double value = std::strtod(digits.c_str(), nullptr);
    return number.negative ? -value : value;
}

std::optional<std::uint64_t> ReadDecimalDigits(std::string_view text, std::size_t& pos) {
    std::size_t end = pos;
    std::uint64_t value = 0;
    while (end < text.size() && IsDigit(text[end])) {
        const auto digit = static_cast<std::uint64_t>(text[end] - '0');
        // Checked before multiplying: "18446744073709551615" passes, because 1844674407370955161
        // is not above (max - 5) / 10; "18446744073709551616" fails, because (max - 6) / 10 is one
        // less.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
        ++end;
    }
    // pos changes only on success; with no digits or on overflow it stays where it was.
    if (end == pos) {
        return std::nullopt;
    }
    pos = end;
    return value;
}

std::optional<std::uint64_t> ParseDecimalDigits(std::string_view text) {
    std::size_t pos = 0;
    std::optional<std::uint64_t> value = ReadDecimalDigits(text, pos);
    // The whole text must be digits: "12a" and "" give nullopt.
    return pos == text.size() ? value : std::nullopt;
}

long long ReadInteger(std::string_view text) {
    NumberText number = StartOfNumber(text);
    std::string_view s = number.ascii;
    constexpr long long kMax = std::numeric_limits<long long>::max();
    constexpr long long kMin = std::numeric_limits<long long>::min();
    long long value = 0;  // kept negative to reach the minimum without overflow
    for (std::size_t pos = number.digitsAt; pos < s.size() && IsDigit(s[pos]); ++pos) {
        int digit = s[pos] - '0';
        // Reading stops at the first non-digit, so "12abc" gives 12. Too many digits saturate to
        // kMin or kMax depending on the sign.
        if (value < (kMin + digit) / 10) {
            return number.negative ? kMin : kMax;
        }
        value = value * 10 - digit;
    }
    if (number.negative) {
        return value;
    }
    // Only the positive value that reaches kMin cannot be negated; for example,
    // "9223372036854775808" is clamped to kMax.
    return value == kMin ? kMax : -value;
}

std::string_view SymbolTable() {
    // □■◇◆☆★▲▼△▽→←↑↓↖↗↘↙《》「」『』〖〗【】√╳卍卐♀♂※ as GBK bytes, written out so that the
    // table is the same whatever character set the compiler uses.
    static constexpr char kTable[] =
        "\xA1\xF5\xA1\xF6\xA1\xF3\xA1\xF4\xA1\xEE\xA1\xEF\xA1\xF8\xA8\x8B\xA1\xF7\xA8\x8C"
        "\xA1\xFA\xA1\xFB\xA1\xFC\xA1\xFD\xA8\x49\xA8\x4A\xA8\x4B\xA8\x4C\xA1\xB6\xA1\xB7"
        "\xA1\xB8\xA1\xB9\xA1\xBA\xA1\xBB\xA1\xBC\xA1\xBD\xA1\xBE\xA1\xBF\xA1\xCC\xA8\x77"
        "\x85\x64\x85\x65\xA1\xE2\xA1\xE1\xA1\xF9";
    // 35 two-byte symbols plus the terminator make 71 bytes; this catches a table edited to the
    // wrong length.
    static_assert(sizeof(kTable) == 71);
    // The view leaves out the terminating zero.
    return std::string_view(kTable, 70);
}

std::string_view SymbolAt(int n) {
    // n counts from 1; any other value gives an empty view.
    if (n < 1 || n > 35) {
        return std::string_view();
    }
    // Symbol n takes bytes 2(n-1) and 2(n-1)+1; for example, n = 3 gives bytes 4 and 5.
    return SymbolTable().substr(static_cast<std::size_t>(2 * (n - 1)), 2);
}

std::string TextBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker,
                        std::size_t from, bool ignoreCase) {
    // "#引号" in a marker stands for the double quote, which is awkward to write in many places.
    static constexpr std::string_view kQuoteWord = "#\xD2\xFD\xBA\xC5";  // "#引号" in GBK
    std::string start = ReplaceText(startMarker, kQuoteWord, "\"");
    std::string end = ReplaceText(endMarker, kQuoteWord, "\"");
    std::optional<std::size_t> found = FindText(text, start, from, ignoreCase);
    if (!found) {
        return std::string();
    }
    // The end marker is searched from just after the start marker, so the first end after the
    // start wins.
    std::size_t contentStart = *found + start.size();
    std::optional<std::size_t> endFound = FindText(text, end, contentStart, ignoreCase);
    // A missing start or end marker yields an empty string, the same result as empty content
    // between the markers.
    if (!endFound) {
        return std::string();
    }
    return std::string(text.substr(contentStart, *endFound - contentStart));
}

}  // namespace pellmar
