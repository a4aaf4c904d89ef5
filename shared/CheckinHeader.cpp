/*
 * Builds and reads the check-in header. On the client, CheckinPlainText writes the first line and
 * each field that passes its check, and BuildCheckinHeaderValue enciphers that text with
 * RunCipher. On the server, FindCheckinHeaderValue cuts the value out of an arrival's header
 * lines, ReadCheckinHeader deciphers it, and ParseCheckinPlainText applies the same field checks,
 * so writer and reader share one set of rules. No state is kept between calls.
 */
#include "shared/CheckinHeader.h"

#include <algorithm>

#include "shared/Cipher.h"
#include "shared/Random.h"
#include "shared/Text.h"

namespace pellmar {

namespace {

// Both writer and reader require this exact first line; a text that does not start with it is
// rejected as a whole.
constexpr std::string_view kFirstLine = "pellmar-checkin/1";
// The os field takes only digits and dots, so "10.0.22631" (10 bytes) is read and "10.0 build" is
// not.
constexpr std::size_t kMaxWindowsVersionBytes = 32;
// The arch field takes 1 to 16 bytes of lower-case letters, digits and "_", so "x86_64" is read
// but "ARM64" is not.
constexpr std::size_t kMaxArchitectureBytes = 16;

bool IsLowerHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool IsLowerWordByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The running version as the program names it: any text of at most kMaxCheckinVersionBytes
// without control bytes, so that it can never break a line of the plain text or of a report.
bool IsVersionText(std::string_view version) {
    if (version.empty() || version.size() > kMaxCheckinVersionBytes) {
        return false;
    }
    for (char c : version) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127) {
            return false;
        }
    }
    return true;
}

bool IsWindowsVersion(std::string_view text) {
    if (text.empty() || text.size() > kMaxWindowsVersionBytes) {
        return false;
    }
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || c == '.')) {
            return false;
        }
    }
    return true;
}

bool IsArchitecture(std::string_view text) {
    if (text.empty() || text.size() > kMaxArchitectureBytes) {
        return false;
    }
    for (char c : text) {
        if (!IsLowerWordByte(c)) {
            return false;
        }
    }
    return true;
}

// An invalid or empty field writes no line at all. An empty channel therefore produces no "ch="
// line, which the reader takes as the default channel.
void AddField(std::string& plain, std::string_view key, std::string_view value, bool valid) {
    if (valid) {
        plain += key;
        plain += '=';
        plain += value;
        plain += '\n';
    }
}

bool IsHeaderBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

bool IsChannelName(std::string_view name) {
    if (name.empty() || name.size() > kMaxChannelNameBytes) {
        return false;
    }
    for (char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.')) {
            return false;
        }
    }
    return true;
}

bool IsClientId(std::string_view id) {
    if (id.size() != kClientIdDigits) {
        return false;
    }
    for (char c : id) {
        if (!IsLowerHexDigit(c)) {
            return false;
        }
    }
    return true;
}

std::string NewClientId() {
    // 32 digits need 16 random bytes, each written high nibble first, so byte 0x3c becomes "3c".
    unsigned char bytes[kClientIdDigits / 2];
    if (!FillRandomBytes(bytes, sizeof bytes)) {
        // The empty id fails IsClientId, so a check-in carrying it simply leaves out its "id="
        // line.
        return {};
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string id;
    for (unsigned char byte : bytes) {
        id += kDigits[byte >> 4];
        id += kDigits[byte & 15];
    }
    return id;
}

std::string CheckinPlainText(const ClientCheckin& checkin) {
    std::string plain(kFirstLine);
    plain += '\n';
    AddField(plain, "v", checkin.version, IsVersionText(checkin.version));
    AddField(plain, "id", checkin.clientId, IsClientId(checkin.clientId));
    AddField(plain, "ch", checkin.channel, IsChannelName(checkin.channel));
    AddField(plain, "os", checkin.windowsVersion, IsWindowsVersion(checkin.windowsVersion));
    AddField(plain, "arch", checkin.architecture, IsArchitecture(checkin.architecture));
    return plain;
}

std::optional<ClientCheckin> ParseCheckinPlainText(std::string_view plain) {
    std::size_t lineEnd = plain.find('\n');
    // A text without a line feed or with another first line fails here; this is the usual result
    // of a wrong password.
    if (lineEnd == std::string_view::npos || plain.substr(0, lineEnd) != kFirstLine) {
        return std::nullopt;
    }
    ClientCheckin checkin;
    std::size_t pos = lineEnd + 1;
    // The last line may lack its line feed. lineEnd then becomes plain.size(), and pos moves past
    // the end, which stops the loop.
    while (pos < plain.size()) {
        lineEnd = plain.find('\n', pos);
        if (lineEnd == std::string_view::npos) {
            lineEnd = plain.size();
        }
        const std::string_view line = plain.substr(pos, lineEnd - pos);
        pos = lineEnd + 1;
        const std::size_t equals = line.find('=');
        // A line without "=" is skipped, like an unknown key.
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = line.substr(0, equals);
        // The value is everything after the first "=", so "v=a=b" yields the version "a=b".
        const std::string_view value = line.substr(equals + 1);
        // The first line of a key counts; a field that breaks its rule is taken as absent.
        if (key == "v" && checkin.version.empty() && IsVersionText(value)) {
            checkin.version.assign(value);
        } else if (key == "id" && checkin.clientId.empty() && IsClientId(value)) {
            checkin.clientId.assign(value);
        } else if (key == "ch" && checkin.channel.empty() && IsChannelName(value)) {
            checkin.channel.assign(value);
        } else if (key == "os" && checkin.windowsVersion.empty() && IsWindowsVersion(value)) {
            checkin.windowsVersion.assign(value);
        } else if (key == "arch" && checkin.architecture.empty() && IsArchitecture(value)) {
            checkin.architecture.assign(value);
        }
    }
    return checkin;
}

std::string BuildCheckinHeaderValue(const ClientCheckin& checkin, std::string_view password) {
    return RunCipher(CheckinPlainText(checkin), password, true);
}

std::string BuildCheckinHeaderLine(const ClientCheckin& checkin, std::string_view password) {
    return std::string(kCheckinHeaderName) + ": " + BuildCheckinHeaderValue(checkin, password);
}

std::optional<std::string> FindCheckinHeaderValue(std::string_view received) {
    received = CutAtZero(received);
    // Only the header lines: up to the blank line that ends them, and never into the query.
    std::size_t end = received.find("\r\n\r\n");
    if (end == std::string_view::npos) {
        end = received.size();
    }
    // find('<') returns npos when there is no "<", and min leaves end unchanged, so only the blank
    // line limits the head.
    end = std::min(end, received.find('<'));
    const std::string_view head = received.substr(0, end);
    const std::string_view name = kCheckinHeaderName;
    // The first line is the request line; every header line follows a CR LF.
    std::size_t pos = head.find("\r\n");
    while (pos != std::string_view::npos) {
        // The search skips the two bytes of the CR LF.
        const std::size_t lineStart = pos + 2;
        std::size_t lineEnd = head.find("\r\n", lineStart);
        const std::string_view line =
            head.substr(lineStart, (lineEnd == std::string_view::npos ? head.size() : lineEnd) - lineStart);
        // The size test keeps the index in range. The colon must follow the name directly, so
        // "Pellmar-Checkin : x" does not match. Blanks around the value are cut by TrimWhere.
        if (line.size() > name.size() && line[name.size()] == ':' &&
            EqualsIgnoringAsciiCase(line.substr(0, name.size()), name)) {
            return std::string(TrimWhere(line.substr(name.size() + 1), IsHeaderBlank));
        }
        // When no further CR LF exists, pos becomes npos and the loop ends after this line.
        pos = lineEnd;
    }
    return std::nullopt;
}

std::optional<ClientCheckin> ReadCheckinHeader(std::string_view received, std::string_view password) {
    std::optional<std::string> value = FindCheckinHeaderValue(received);
    // Empty values and values over 1024 bytes are refused before any deciphering.
    if (!value || value->empty() || value->size() > kMaxCheckinHeaderValueBytes) {
        return std::nullopt;
    }
    const std::string plain = RunCipher(*value, password, false);
    // "-1" is RunCipher's failure text. Empty is what Decipher returns when the deciphered bytes
    // are not valid UTF-8.
    if (plain.empty() || plain == "-1") {
        return std::nullopt;
    }
    // A text holding only the first line still yields a check-in, with every field empty.
    return ParseCheckinPlainText(plain);
}

}  // namespace pellmar
