#pragma once
// The texts of pellmar-tool's command line and output. Inside, every text is GBK like the rest
// of the system. On Windows the arguments arrive as GBK already (main reads them as Unicode and
// converts them) and output is written as GBK bytes. Elsewhere a terminal speaks UTF-8: arguments are
// converted from UTF-8 to GBK, and output is converted back unless the caller asked for the raw GBK bytes.

#include <optional>
#include <string>
#include <string_view>

namespace pellmar::tool {

// An argument as GBK text. nullopt when it holds a character GBK lacks (on POSIX: valid UTF-8
// that does not convert without loss). An argument that is not valid UTF-8 is taken as GBK
// bytes already.
std::optional<std::string> ArgumentText(std::string_view argument);

// A GBK text as the console shows it: UTF-8 on POSIX unless `raw`; the bytes unchanged on
// Windows, and wherever the text does not convert.
std::string ConsoleText(std::string_view gbk, bool raw);

// Writes the bytes to standard output; false when the write failed.
bool WriteOut(std::string_view bytes);

// Prints "pellmar-tool: " and the message (GBK, shown as ConsoleText) and a newline on standard
// error.
void PrintError(std::string_view gbkMessage);

}  // namespace pellmar::tool
