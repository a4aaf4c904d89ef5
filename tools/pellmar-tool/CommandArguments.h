#pragma once
// The options and operands of one pellmar-tool command: "--name value", "--name=value", flags
// without a value, and the operands in order ("--" ends the options).

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pellmar::tool {

struct CommandArguments {
    std::map<std::string, std::string, std::less<>> values;
    std::set<std::string, std::less<>> flags;
    std::vector<std::string> operands;

    std::optional<std::string> Value(std::string_view name) const;
    bool Flag(std::string_view name) const { return flags.count(name) != 0; }
};

// Reads argv[0..argc) of one command. `valueOptions` take a value, `flagOptions` do not (names
// with their "--"). nullopt after printing what is wrong on standard error.
std::optional<CommandArguments> ParseCommandArguments(int argc, char** argv,
                                                      const std::set<std::string, std::less<>>& valueOptions,
                                                      const std::set<std::string, std::less<>>& flagOptions);

}  // namespace pellmar::tool
