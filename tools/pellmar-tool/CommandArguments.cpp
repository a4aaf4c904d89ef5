/*
 * Splits a command's argv into operands, flags and option values by the two option sets it is
 * given. It stops at the first unknown option, or at a value option with nothing after it, after
 * printing a message to stderr.
 */
#include "tools/pellmar-tool/CommandArguments.h"

#include <cstdio>

namespace pellmar::tool {

std::optional<std::string> CommandArguments::Value(std::string_view name) const {
    auto found = values.find(name);
    if (found == values.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<CommandArguments> ParseCommandArguments(int argc, char** argv,
                                                      const std::set<std::string, std::less<>>& valueOptions,
                                                      const std::set<std::string, std::less<>>& flagOptions) {
    CommandArguments arguments;
    bool optionsEnded = false;
    for (int k = 0; k < argc; ++k) {
        std::string_view argument = argv[k];
        // A lone "-" and anything not starting with "--" are operands, and so is every argument
        // after a bare "--".
        if (optionsEnded || argument.size() < 2 || argument.substr(0, 2) != "--") {
            arguments.operands.emplace_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        std::size_t equals = argument.find('=');
        std::string name(argument.substr(0, equals));
        // A flag written with "=" is not a flag; it counts only if the same name is also a value
        // option, and is unknown otherwise.
        if (flagOptions.count(name) != 0 && equals == std::string_view::npos) {
            arguments.flags.insert(name);
        } else if (valueOptions.count(name) != 0) {
            if (equals != std::string_view::npos) {
                // A repeated option keeps its last value, so "--dir a --dir b" gives b. "--dir="
                // gives the empty value.
                arguments.values[name] = std::string(argument.substr(equals + 1));
            } else if (k + 1 < argc) {
                // The next argument is taken as the value even when it starts with "--".
                arguments.values[name] = argv[++k];
            } else {
                std::fprintf(stderr, "pellmar-tool: %s needs a value\n", name.c_str());
                return std::nullopt;
            }
        } else {
            std::fprintf(stderr, "pellmar-tool: unknown option %s\n", name.c_str());
            return std::nullopt;
        }
    }
    return arguments;
}

}  // namespace pellmar::tool
