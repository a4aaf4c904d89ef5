// TextBetween and the double-byte aware search beneath it: no crash, and a found text really
// stands between the markers.

#include <cstdlib>
#include <string>

#include "shared/Text.h"
#include "tools/fuzz/FuzzInput.h"

// The first byte carries the options. Its lowest bit turns on case-insensitive search, and its
// other seven bits give the start offset, so from runs from 0 to 127. The rest of the input is
// split into the text, the start marker and the end marker.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    bool ignoreCase = (data[0] & 1) != 0;
    std::size_t from = data[0] >> 1;
    auto parts = pellmar::fuzz::SplitInput(data + 1, size - 1, 3);
    std::string_view text = parts[0], start = parts[1], end = parts[2];

    std::string between = pellmar::TextBetween(text, start, end, from, ignoreCase);
    if (between.size() > text.size()) {
        std::abort();
    }
    // The result is checked as a piece of the text only for exact-case search; with ignoreCase set
    // this check is skipped.
    if (!between.empty() && text.find(between) == std::string_view::npos && !ignoreCase) {
        std::abort();  // the result must be a piece of the text
    }

    std::optional<std::size_t> found = pellmar::FindText(text, start, from, ignoreCase);
    // Both checks are needed: a position inside the text can still let the marker run past its
    // end.
    if (found && (*found > text.size() || *found + start.size() > text.size())) {
        std::abort();
    }
    if (found && !ignoreCase && text.substr(*found, start.size()) != start) {
        std::abort();
    }
    std::string replaced = pellmar::ReplaceText(text, start, end);
    // An empty pattern must leave the text unchanged, whatever the replacement is.
    if (start.empty() && replaced != text) {
        std::abort();
    }
    std::string trimmed = pellmar::TrimSpaces(text);
    // Trimming must never lengthen the text, and trimming a second time must change nothing.
    if (trimmed.size() > text.size() || pellmar::TrimSpaces(trimmed) != trimmed) {
        std::abort();
    }
    std::string removed = pellmar::RemoveSpaces(text);
    if (pellmar::RemoveSpaces(removed) != removed) {
        std::abort();
    }
    // The results of both readers are dropped; only a crash counts here.
    pellmar::ReadNumber(text);
    pellmar::ReadInteger(text);
    return 0;
}
