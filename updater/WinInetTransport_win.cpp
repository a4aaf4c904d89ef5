#include <windows.h>
#include <wininet.h>

#include <string>
#include <vector>

#include "shared/Codepage.h"
#include "shared/Text.h"
#include "shared/win/InternetTimeouts.h"
#include "shared/win/WinHandles.h"
#include "updater/WinInetTransport.h"

namespace pellmar {
namespace {

using win::InternetHandle;

// One occurrence of a header of the response as text, `index` moved on to the next one;
// nullopt when there is none (or the response is not HTTP).
std::optional<std::string> QueryText(HINTERNET request, DWORD query, DWORD& index) {
    std::string value(64, '\0');
    for (;;) {
        DWORD length = static_cast<DWORD>(value.size());
        DWORD tried = index;
        if (HttpQueryInfoA(request, query, value.data(), &length, &tried)) {
            index = tried;
            value.resize(length);
            return value;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || length <= value.size()) {
            return std::nullopt;
        }
        value.resize(length);
    }
}

std::optional<std::string> QueryText(HINTERNET request, DWORD query) {
    DWORD index = 0;
    return QueryText(request, query, index);
}

// Every occurrence of a header, in order.
std::vector<std::string> QueryAll(HINTERNET request, DWORD query) {
    std::vector<std::string> values;
    DWORD index = 0;
    while (std::optional<std::string> value = QueryText(request, query, index)) {
        values.push_back(std::move(*value));
    }
    return values;
}

// The address for InternetOpenUrlW. WinINet writes the characters of an address into the
// request in the machine's code page; on a code page 936 machine that gives the address's own
// GBK bytes. Elsewhere each byte of a GBK character is percent-encoded first, which a web
// server reads as the same bytes, so that the file asked for is the same on every machine.
std::wstring AddressForWinInet(const std::string& address) {
    if (GetACP() == 936) {
        return GbkToWide(address);
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string ascii;
    for (char c : address) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            ascii += c;
        } else {
            ascii += '%';
            ascii += kHex[byte >> 4];
            ascii += kHex[byte & 0x0F];
        }
    }
    return GbkToWide(ascii);
}

}  // namespace

WinInetTransport::WinInetTransport(const HttpTimeouts& timeouts) : timeouts_(timeouts) {}

TransportOutcome WinInetTransport::Fetch(const std::string& address, const std::string& headers,
                                         DownloadReceiver& receiver) {
    failureCode_ = 0;
    // Only the flags of the connection state matter: with a proxy the preconfigured settings are
    // used as they are, otherwise without proxy auto-detection, which can take seconds.
    DWORD connection = 0;
    InternetGetConnectedState(&connection, 0);
    const DWORD access = (connection & INTERNET_CONNECTION_PROXY)
                             ? INTERNET_OPEN_TYPE_PRECONFIG
                             : INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY;
    const std::string agent = "Agent" + std::to_string(GetTickCount());
    InternetHandle session(InternetOpenA(agent.c_str(), access, nullptr, nullptr, 0));
    if (!session) {
        failureCode_ = GetLastError();
        return TransportOutcome::kNoSession;
    }
    // A server that stalls fails the read that waits for it, so that the partial file stays
    // for the next run instead of the updater hanging.
    win::SetInternetTimeouts(session.Get(), timeouts_);
    const std::wstring wideAddress = AddressForWinInet(address);
    const std::wstring wideHeaders = GbkToWide(headers);
    InternetHandle request(InternetOpenUrlW(
        session.Get(), wideAddress.c_str(), wideHeaders.c_str(), static_cast<DWORD>(wideHeaders.size()),
        INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE, 0));
    if (!request) {
        failureCode_ = GetLastError();
        return TransportOutcome::kNoResponse;
    }

    DownloadResponse response;
    if (const std::optional<std::string> status = QueryText(request.Get(), HTTP_QUERY_STATUS_CODE)) {
        response.status = static_cast<int>(ParseDecimalDigits(*status).value_or(0));
    }
    // Lengths that disagree leave the end of the body unknown: no response that can be read.
    const std::vector<std::string> lengths = QueryAll(request.Get(), HTTP_QUERY_CONTENT_LENGTH);
    for (const std::string& length : lengths) {
        const std::optional<std::uint64_t> value = ParseDecimalDigits(length);
        if (!value || (response.contentLength && *response.contentLength != *value)) {
            return TransportOutcome::kNoResponse;
        }
        response.contentLength = value;
    }
    response.contentRange = QueryText(request.Get(), HTTP_QUERY_CONTENT_RANGE);
    response.entityTag = QueryText(request.Get(), HTTP_QUERY_ETAG);
    response.lastModified = QueryText(request.Get(), HTTP_QUERY_LAST_MODIFIED);
    if (!receiver.OnResponse(response)) {
        return TransportOutcome::kStopped;
    }

    // One chunk in memory at a time, handed on as soon as it is read.
    static_assert(kDownloadChunkSize == 10240);
    char buffer[kDownloadChunkSize];
    const Deadline deadline = Deadline::In(timeouts_.totalMs);
    for (;;) {
        DWORD read = 0;
        if (!InternetReadFile(request.Get(), buffer, sizeof buffer, &read)) {
            failureCode_ = GetLastError();
            return TransportOutcome::kReadFailed;
        }
        if (deadline.Passed()) {
            return TransportOutcome::kReadFailed;
        }
        if (read == 0) {
            return TransportOutcome::kComplete;
        }
        if (!receiver.OnBody(std::string_view(buffer, read))) {
            return TransportOutcome::kStopped;
        }
    }
}

}  // namespace pellmar
