#pragma once
// The commands of windriver. Each takes the fields of one request (the command's name first)
// and returns the reply's fields ("ok" and its values, or "error" and a message).

#include <string>
#include <vector>

namespace pellmar::windriver {

std::vector<std::string> RunCommand(const std::vector<std::string>& request);

// The usage text printed by "help" and for a wrong command line.
const char* UsageText();

}  // namespace pellmar::windriver
