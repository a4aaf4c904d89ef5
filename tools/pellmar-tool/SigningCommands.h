#pragma once
// The commands for signed updates: keygen, sign and verify. Each takes the arguments after its
// command name and returns the program's exit code: 0 done (verify: accepted), 1 failed
// (verify: refused), 2 a usage error. Results go to standard output, reasons to standard error.

#include <string_view>
#include <vector>

namespace pellmar::tool {

int RunKeygen(const std::vector<std::string_view>& arguments);
int RunSign(const std::vector<std::string_view>& arguments);
int RunVerify(const std::vector<std::string_view>& arguments);

// The usage lines of the three commands.
extern const char kSigningUsage[];

}  // namespace pellmar::tool
