// System errors on POSIX: errno and strerror_r.

#include <cerrno>
#include <cstring>
#include <type_traits>

#include "shared/SystemError.h"

namespace pellmar {

long long LastSystemError() {
    return errno;
}

void SetLastSystemError(long long code) {
    errno = static_cast<int>(code);
}

std::string SystemErrorText(long long code) {
    char buffer[256] = {};
    // The GNU form returns the text (maybe not in the buffer); the XSI form fills the buffer.
    const auto result = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
    if constexpr (std::is_same_v<decltype(result), char* const>) {
        return result;
    } else {
        return buffer;
    }
}

}  // namespace pellmar
