#pragma once
// What an installed copy tells the server about itself beside its query: one extra HTTP request
// header, "Pellmar-Checkin", whose value is enciphered with the network transfer password like
// the query itself. The client builds it here and the server reads it here; nothing else knows
// its layout.
//
// The plain text inside the cipher is a first line "pellmar-checkin/1" and then one "key=value"
// line per field, each ended by a line feed:
//   v=    the running version, as the program names it (GBK, no control bytes, at most 32 bytes)
//   id=   the client id: 32 lower-case hexadecimal digits, random, made once per user and program
//   ch=   the channel (ChannelName rules); absent or empty for the default channel
//   os=   the Windows version, "major.minor.build"
//   arch= the processor architecture: "x86", "x64" or "arm64" (any short lower-case word is read)
// Keys the reader does not know are skipped, so later fields can be added without a new first
// line. A field whose value breaks its rule is read as absent; a text without the first line
// (another password, damaged bytes, a foreign header) is no check-in at all.
//
// A server that does not know the header ignores it, and a query without it, or with a header
// that cannot be read, is answered exactly as before: the header only adds to what the server
// records and lets it choose a channel and a stage of a rollout.

#include <optional>
#include <string>
#include <string_view>

namespace pellmar {

inline constexpr char kCheckinHeaderName[] = "Pellmar-Checkin";

// A cipher text longer than this is not deciphered: a real header is a few hundred bytes.
inline constexpr std::size_t kMaxCheckinHeaderValueBytes = 1024;
inline constexpr std::size_t kMaxCheckinVersionBytes = 32;
inline constexpr std::size_t kClientIdDigits = 32;
inline constexpr std::size_t kMaxChannelNameBytes = 32;

struct ClientCheckin {
    std::string version;         // the running version; empty when not told
    std::string clientId;        // empty when the copy has none
    std::string channel;         // empty: the default channel
    std::string windowsVersion;  // empty when not told
    std::string architecture;    // empty when not told

    bool operator==(const ClientCheckin&) const = default;
};

// A channel name: 1 to kMaxChannelNameBytes bytes of lower-case ASCII letters, digits, "-", "_"
// and ".". Lower case only, because the configuration file compares names without regard to
// case: "Beta" and "beta" would otherwise be two names of one channel.
bool IsChannelName(std::string_view name);
// A client id: exactly kClientIdDigits lower-case hexadecimal digits.
bool IsClientId(std::string_view id);
// A new random client id; empty when the system's random source failed.
std::string NewClientId();

// The header's value: the cipher text of the check-in's plain text made with `password`. Fields
// that break their rules are left out.
std::string BuildCheckinHeaderValue(const ClientCheckin& checkin, std::string_view password);
// The whole header line without its line end: "Pellmar-Checkin: " and the value.
std::string BuildCheckinHeaderLine(const ClientCheckin& checkin, std::string_view password);

// The plain text of a check-in, and its reading (the steps of the two functions above and
// below, exposed for tests).
std::string CheckinPlainText(const ClientCheckin& checkin);
std::optional<ClientCheckin> ParseCheckinPlainText(std::string_view plain);

// The value of the first "Pellmar-Checkin" header (name in any letter case) among the header
// lines of one arrival: the lines before the first blank line, and never past the first "<" (the
// query's start). nullopt when there is none.
std::optional<std::string> FindCheckinHeaderValue(std::string_view received);

// The check-in of one arrival: its header found, deciphered with `password` and read. nullopt
// when there is no header, or it is too long, does not decipher or is not a check-in.
std::optional<ClientCheckin> ReadCheckinHeader(std::string_view received, std::string_view password);

}  // namespace pellmar
