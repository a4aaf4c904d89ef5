#include "library/SecureHttp.h"

namespace pellmar {

// This platform has no secure HTTP client of the project's: an "https://" request gives the
// empty text, exactly like a server that cannot be reached.
std::optional<SecureHttpResponse> SecureHttpExchange(const SecureHttpCall&) {
    return std::nullopt;
}

}  // namespace pellmar
