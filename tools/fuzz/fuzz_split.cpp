// The splitting rule and record parsing: no crash, and the pieces put back together with the
// separator give the text again.

#include <cstdlib>
#include <string>

#include "shared/SoftwareRecord.h"
#include "shared/Text.h"
#include "tools/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parts = pellmar::fuzz::SplitInput(data, size, 2);
    std::string_view text = parts[0];
    // The record separator, or a separator of the fuzzer's own choosing.
    std::string_view separator = parts[1].empty() ? pellmar::FieldSeparator() : parts[1];

    std::vector<std::string> pieces = pellmar::SplitText(text, separator);
    if (text.empty() != pieces.empty()) {
        std::abort();
    }
    std::string joined;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (k > 0) {
            joined += separator;
        }
        joined += pieces[k];
    }
    // The rest after the last separator counts only when it is not empty: a text that ends with
    // the separator loses it when the pieces are joined.
    if (joined != text && joined + std::string(separator) != text) {
        std::abort();
    }

    std::optional<pellmar::SoftwareRecord> record = pellmar::ParseRecord(text);
    if (record.has_value() != (pellmar::SplitText(text, pellmar::FieldSeparator()).size() >= 5)) {
        std::abort();
    }
    if (record) {
        std::optional<pellmar::SoftwareRecord> again = pellmar::ParseRecord(pellmar::RecordText(*record));
        if (!again || again->version != record->version || again->updateUrl != record->updateUrl) {
            std::abort();
        }
    }
    return 0;
}
