#pragma once
// The two messages of the exchange between client-shell and update-server, and the defaults both
// sides use when their configuration names no port or password. This is the only place that
// knows how a name and a record travel.

#include <string>
#include <string_view>

namespace pellmar {

inline constexpr char kDefaultNetworkPassword[] = "80706";
inline constexpr int kDefaultServerPort = 12345;
inline constexpr char kDefaultServerPortText[] = "12345";

// How long one query may take in all, in seconds: a server that accepts and stays silent, or
// trickles, counts as one that cannot be reached once this has passed.
inline constexpr int kDefaultQueryTimeoutSeconds = 5;
inline constexpr int kMaxQueryTimeoutSeconds = 300;
inline constexpr int kDefaultQueryTimeoutMilliseconds = kDefaultQueryTimeoutSeconds * 1000;
inline constexpr int kMaxQueryTimeoutMilliseconds = kMaxQueryTimeoutSeconds * 1000;

// "<" + cipher text of the application name made with the password + ">".
std::string BuildUpdateQuery(std::string_view applicationName, std::string_view password);

// The query's payload cut out of one arrival: the bytes up to the first zero byte, then the
// text between the first "<" and the next ">" after it.
std::string CutQueryPayload(std::string_view received);

// The application name carried by one arrival; the empty text when there is none.
std::string ReadQueryName(std::string_view received, std::string_view password);

// The reply: the cipher text of the record (the empty record gives 24 characters).
std::string BuildUpdateReply(std::string_view record, std::string_view password);

// The record carried by a reply; the empty text when the reply does not decipher.
std::string ReadUpdateReply(std::string_view reply, std::string_view password);

}  // namespace pellmar
