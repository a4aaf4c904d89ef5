#pragma once
// The one reader of web addresses: what a request needs of an "http://" or "https://" URL. The
// library's general request and the updater's download both take their addresses apart here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellmar {

struct HttpUrl {
    bool secure = false;     // "https://"
    std::string host;        // in lower case; without brackets for an IPv6 literal
    std::uint16_t port = 0;  // as given, else 80 ("http://") or 443 ("https://")
    std::string hostField;   // the Host header's value: the host, with ":port" when not the default
    std::string target;      // path and query as written, "/" when the URL has none; never a fragment
};

// Splits "http[s]://[user@]host[:port][/path][?query][#fragment]" (scheme in either case). User
// information is dropped, as it is never sent. nullopt for another scheme, an empty host, an
// unclosed IPv6 bracket, or a port that is not a number from 1 to 65535.
std::optional<HttpUrl> ParseHttpUrl(std::string_view url);

}  // namespace pellmar
