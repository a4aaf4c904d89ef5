// The updater's command-line split: no crash, every argument a piece of the line; and what the
// client's hand-off writes (UpdaterParameters) comes back as exactly the client's name and URL.

#include <cstdlib>
#include <string>

#include "library/UpdaterHandOff.h"
#include "shared/Text.h"
#include "shared/UpdaterCommandLine.h"
#include "tools/fuzz/FuzzInput.h"

namespace {

// True when the text ends inside a double-byte character: a lead byte without its trail byte,
// which no real GBK name or address has.
bool EndsWithLoneLeadByte(std::string_view text) {
    std::size_t pos = 0;
    std::size_t last = 0;
    while (pos < text.size()) {
        last = pos;
        pos += pellmar::CharLengthAt(text, pos);
    }
    return !text.empty() && last + 1 == text.size() &&
           pellmar::IsLeadByte(static_cast<unsigned char>(text[last]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    std::size_t total = 0;
    for (const std::string& argument : pellmar::SplitCommandLine(line)) {
        total += argument.size();
    }
    if (total > line.size()) {
        std::abort();
    }

    auto parts = pellmar::fuzz::SplitInput(data, size, 2);
    std::string name(parts[0]);
    // A Windows file name holds no quote, no separator and no control byte, and here no "."
    // (the hand-off passes the name up to its first "."), and ends where a character ends.
    for (char& c : name) {
        if (c == '"' || c == '\\' || c == '/' || c == '.' || static_cast<unsigned char>(c) < 0x20) {
            c = '_';
        }
    }
    const std::string url(parts[1]);
    if (name.empty() || EndsWithLoneLeadByte(name) || EndsWithLoneLeadByte(url)) {
        return 0;
    }
    const std::string parameters = pellmar::UpdaterParameters("C:\\app\\" + name + ".exe", url);
    const std::vector<std::string> arguments = pellmar::SplitCommandLine("Pellmar.exe " + parameters);
    const std::string expectedUrl = pellmar::ReplaceText(pellmar::TrimSpaces(url), "\"", "%22");
    if (arguments.empty() || arguments[0] != name) {
        std::abort();
    }
    if (expectedUrl.empty() ? arguments.size() != 1
                            : (arguments.size() != 2 || arguments[1] != expectedUrl)) {
        std::abort();
    }
    return 0;
}
