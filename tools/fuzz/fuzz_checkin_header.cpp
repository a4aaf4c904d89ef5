// The check-in header: finding it among arbitrary header lines and reading arbitrary plain texts.
// No crash; whatever is read keeps every field's rule, so that nothing a copy sends can put a line
// break or a control byte into the check-ins; and a check-in read from a plain text reads back the
// same after it is written out again.

#include <cstdlib>
#include <string>

#include "shared/CheckinHeader.h"
#include "tools/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parts = pellmar::fuzz::SplitInput(data, size, 2);
    if (std::optional<std::string> value = pellmar::FindCheckinHeaderValue(parts[0])) {
        if (value->find('\n') != std::string::npos || value->find('\r') != std::string::npos) {
            std::abort();
        }
    }
    const std::optional<pellmar::ClientCheckin> checkin = pellmar::ParseCheckinPlainText(parts[1]);
    if (checkin) {
        if ((!checkin->clientId.empty() && !pellmar::IsClientId(checkin->clientId)) ||
            (!checkin->channel.empty() && !pellmar::IsChannelName(checkin->channel))) {
            std::abort();
        }
        for (char c : checkin->version) {
            if (static_cast<unsigned char>(c) < 32) {
                std::abort();
            }
        }
        if (pellmar::ParseCheckinPlainText(pellmar::CheckinPlainText(*checkin)) != checkin) {
            std::abort();
        }
    }
    return 0;
}
