#pragma once
// The system's error codes as numbers and texts: GetLastError and FormatMessage on Windows,
// errno and strerror elsewhere. A layer that meets a failed system call keeps its code at once,
// before a later call can replace it, and hands it on as a value.

#include <string>

namespace pellmar {

// The system's last error on the calling thread: GetLastError on Windows, errno elsewhere.
long long LastSystemError();
// Sets the calling thread's last error, for a layer that learns a failure's code another way
// (a failed connection's SO_ERROR) and leaves it where its callers look.
void SetLastSystemError(long long code);

// The system's text of an error code (GBK, no line end). On Windows the texts of WinINet's
// codes (12000 to 12999) come from wininet.dll when it is loaded.
std::string SystemErrorText(long long code);
// "error <code>: <the system's text of it>"; "no system error" for code 0.
std::string DescribeSystemError(long long code);

}  // namespace pellmar
