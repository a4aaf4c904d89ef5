#include "shared/HttpUrl.h"

#include "shared/Text.h"

namespace pellmar {
namespace {

std::optional<std::uint16_t> ReadPort(std::string_view digits) {
    const std::optional<std::uint64_t> value = ParseDecimalDigits(digits);
    if (!value || *value == 0 || *value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(*value);
}

}  // namespace

std::optional<HttpUrl> ParseHttpUrl(std::string_view url) {
    HttpUrl result;
    if (StartsWithIgnoringAsciiCase(url, "https://")) {
        result.secure = true;
        url.remove_prefix(8);
    } else if (StartsWithIgnoringAsciiCase(url, "http://")) {
        url.remove_prefix(7);
    } else {
        return std::nullopt;
    }
    // The fragment belongs to the reader of the address (a file's digest), never to the server.
    url = url.substr(0, url.find('#'));
    const std::size_t authorityEnd = url.find_first_of("/?");
    std::string_view authority = url.substr(0, authorityEnd);
    const std::string_view target =
        authorityEnd == std::string_view::npos ? std::string_view() : url.substr(authorityEnd);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }

    std::string_view host;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        host = authority.substr(1, close - 1);
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                return std::nullopt;
            }
            port = rest.substr(1);
        }
    } else {
        const std::size_t colon = authority.rfind(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            port = authority.substr(colon + 1);
        }
    }
    if (host.empty()) {
        return std::nullopt;
    }
    result.host = LowerAsciiText(host);
    const std::uint16_t defaultPort = result.secure ? 443 : 80;
    result.port = defaultPort;
    if (!port.empty()) {
        const std::optional<std::uint16_t> number = ReadPort(port);
        if (!number) {
            return std::nullopt;
        }
        result.port = *number;
    }
    const bool bracketed = result.host.find(':') != std::string::npos;
    result.hostField = bracketed ? "[" + result.host + "]" : result.host;
    if (result.port != defaultPort) {
        result.hostField += ":" + std::to_string(result.port);
    }
    result.target = target.empty() ? "/" : std::string(target);
    if (result.target.front() == '?') {
        result.target.insert(0, "/");
    }
    return result;
}

}  // namespace pellmar
