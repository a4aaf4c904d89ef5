#pragma once
// WinINet's own time-outs from the project's HttpTimeouts, for the transports that go through
// WinINet (the client's secure requests, the updater's download).

#include <windows.h>
// After windows.h, which it needs.
#include <wininet.h>

#include <algorithm>

#include "shared/HttpClient.h"

namespace pellmar::win {

// Sets the connect, receive and send time-outs of `handle`; the handles opened from it inherit
// them. A whole-exchange limit shortens each of them, since WinINet has none of its own: the
// caller checks the deadline between reads. kWaitForever leaves WinINet without a limit.
inline void SetInternetTimeouts(HINTERNET handle, const HttpTimeouts& timeouts) {
    auto limit = [&timeouts](int wait) -> DWORD {
        int bounded = wait;
        if (timeouts.totalMs != kWaitForever) {
            bounded = wait == kWaitForever ? timeouts.totalMs : std::min(wait, timeouts.totalMs);
        }
        return bounded == kWaitForever ? 0xFFFFFFFF : static_cast<DWORD>(std::max(bounded, 1));
    };
    DWORD connect = limit(timeouts.connectMs);
    DWORD idle = limit(timeouts.idleMs);
    InternetSetOptionA(handle, INTERNET_OPTION_CONNECT_TIMEOUT, &connect, sizeof connect);
    InternetSetOptionA(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, &idle, sizeof idle);
    InternetSetOptionA(handle, INTERNET_OPTION_SEND_TIMEOUT, &idle, sizeof idle);
}

}  // namespace pellmar::win
