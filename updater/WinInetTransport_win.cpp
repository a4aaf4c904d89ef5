#include <windows.h>
#include <wininet.h>

#include <string>

#include "shared/Codepage.h"
#include "shared/win/WinHandles.h"
#include "updater/WinInetTransport.h"

namespace pellmar {
namespace {

using win::InternetHandle;

// A header of the response as text; nullopt when the response has none (or is not HTTP).
std::optional<std::string> QueryText(HINTERNET request, DWORD query) {
    std::string value(64, '\0');
    for (;;) {
        DWORD length = static_cast<DWORD>(value.size());
        DWORD index = 0;
        if (HttpQueryInfoA(request, query, value.data(), &length, &index)) {
            value.resize(length);
            return value;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || length <= value.size()) {
            return std::nullopt;
        }
        value.resize(length);
    }
}

// A decimal header value as a 64-bit number, so that files of 4 GiB and more report their size.
std::optional<std::uint64_t> QueryNumber(HINTERNET request, DWORD query) {
    const std::optional<std::string> text = QueryText(request, query);
    if (!text || text->empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : *text) {
        if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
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

TransportOutcome WinInetTransport::Fetch(const std::string& address, const std::string& headers,
                                         DownloadReceiver& receiver) {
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
        return TransportOutcome::kNoSession;
    }
    const std::wstring wideAddress = AddressForWinInet(address);
    const std::wstring wideHeaders = GbkToWide(headers);
    InternetHandle request(InternetOpenUrlW(
        session.Get(), wideAddress.c_str(), wideHeaders.c_str(), static_cast<DWORD>(wideHeaders.size()),
        INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE, 0));
    if (!request) {
        return TransportOutcome::kNoResponse;
    }

    DownloadResponse response;
    if (const std::optional<std::uint64_t> status = QueryNumber(request.Get(), HTTP_QUERY_STATUS_CODE)) {
        response.status = static_cast<int>(*status);
    }
    response.contentLength = QueryNumber(request.Get(), HTTP_QUERY_CONTENT_LENGTH);
    response.contentRange = QueryText(request.Get(), HTTP_QUERY_CONTENT_RANGE);
    if (!receiver.OnResponse(response)) {
        return TransportOutcome::kStopped;
    }

    // One chunk in memory at a time, handed on as soon as it is read.
    static_assert(kDownloadChunkSize == 10240);
    char buffer[kDownloadChunkSize];
    for (;;) {
        DWORD read = 0;
        if (!InternetReadFile(request.Get(), buffer, sizeof buffer, &read)) {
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
