#include "shared/UpdaterCommandLine.h"

#include "shared/Text.h"

namespace pellmar {
namespace {

constexpr char kQuote = '"';

bool IsSeparator(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

// Position of the first `stop` byte at or after `pos` that begins a character, or the end.
template <typename Stop>
std::size_t FindCharacter(std::string_view line, std::size_t pos, Stop stop) {
    while (pos < line.size() && !stop(line[pos])) {
        pos += CharLengthAt(line, pos);
    }
    return pos < line.size() ? pos : line.size();
}

// Position just after the program name and the byte (or bytes) that end it. The name is read
// byte by byte: it ends at the first double quote (quoted name) or space, whatever comes before.
std::size_t SkipProgramName(std::string_view line) {
    if (line.empty()) {
        return 0;
    }
    if (line[0] == kQuote) {
        std::size_t end = line.find(kQuote, 1);
        if (end == std::string_view::npos) {
            return line.size();
        }
        ++end;  // the closing quote
        if (end < line.size() && line[end] == ' ') {
            ++end;
        }
        return end;
    }
    const std::size_t end = line.find(' ');
    return end == std::string_view::npos ? line.size() : end + 1;
}

// True when the split would end an argument inside `text`: it holds a separator where a
// character begins.
bool NeedsQuotes(std::string_view text) {
    return FindCharacter(text, 0, IsSeparator) < text.size();
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
    std::vector<std::string> arguments;
    std::size_t pos = SkipProgramName(line);
    while (pos < line.size()) {
        const char c = line[pos];
        if (c == kQuote) {
            const std::size_t start = pos + 1;
            const std::size_t end = FindCharacter(line, start, [](char b) { return b == kQuote; });
            arguments.emplace_back(line.substr(start, end - start));
            pos = end < line.size() ? end + 1 : end;
        } else if (IsSeparator(c)) {
            ++pos;
        } else {
            // A double quote that ends a plain argument is left for the next round, where it
            // starts a quoted argument at once.
            const std::size_t end =
                FindCharacter(line, pos, [](char b) { return b == kQuote || IsSeparator(b); });
            arguments.emplace_back(line.substr(pos, end - pos));
            pos = end;
        }
    }
    return arguments;
}

std::string JoinCommandLineArguments(const std::vector<std::string_view>& arguments) {
    std::string line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (i > 0) {
            line += ' ';
        }
        if (NeedsQuotes(argument)) {
            line.append(1, kQuote).append(argument).append(1, kQuote);
        } else {
            line.append(argument);
        }
    }
    return line;
}

}  // namespace pellmar
