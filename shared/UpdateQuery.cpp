#include "shared/UpdateQuery.h"

#include "shared/Cipher.h"
#include "shared/Text.h"

namespace pellmar {

std::string BuildUpdateQuery(std::string_view applicationName, std::string_view password) {
    return "<" + RunCipher(applicationName, password, true) + ">";
}

std::string CutQueryPayload(std::string_view received) {
    // The query may stand anywhere in the bytes, behind an HTTP request line and headers, which
    // hold neither marker.
    return TextBetween(CutAtZero(received), "<", ">");
}

std::string ReadQueryName(std::string_view received, std::string_view password) {
    std::string payload = CutQueryPayload(received);
    if (payload.empty()) {
        return std::string();
    }
    return RunCipher(payload, password, false);
}

std::string BuildUpdateReply(std::string_view record, std::string_view password) {
    return RunCipher(record, password, true);
}

std::string ReadUpdateReply(std::string_view reply, std::string_view password) {
    return RunCipher(reply, password, false);
}

}  // namespace pellmar
