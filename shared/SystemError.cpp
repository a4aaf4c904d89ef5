/*
 * Formats a system error code as its number together with the platform's text for it.
 */
#include "shared/SystemError.h"

namespace pellmar {

std::string DescribeSystemError(long long code) {
    if (code == 0) {
        return "no system error";
    }
    return "error " + std::to_string(code) + ": " + SystemErrorText(code);
}

}  // namespace pellmar
