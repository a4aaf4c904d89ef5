/*
 * Converts between the GBK texts used inside and the console's own text, and writes to standard
 * output and standard error. On Windows both conversions pass the bytes through unchanged; on
 * POSIX arguments go from UTF-8 to GBK and output goes from GBK back to UTF-8.
 */
#include "tools/pellmar-tool/ConsoleText.h"

#include <cstdio>

#include "shared/Codepage.h"

namespace pellmar::tool {

std::optional<std::string> ArgumentText(std::string_view argument) {
#ifdef _WIN32
    return std::string(argument);
#else
    // Pure ASCII reads the same in both encodings, and bytes that are not valid UTF-8 are taken as
    // GBK already, so both kinds pass unchanged.
    if (IsAscii(argument) || !IsValidUtf8(argument)) {
        return std::string(argument);
    }
    std::optional<std::string> gbk = Utf8ToGbk(argument);
    // Utf8ToGbk writes "?" for a character GBK lacks: only a faithful round trip counts.
    if (!gbk || GbkToUtf8(*gbk) != argument) {
        return std::nullopt;
    }
    return gbk;
#endif
}

std::string ConsoleText(std::string_view gbk, bool raw) {
#ifdef _WIN32
    return std::string(gbk);
#else
    if (raw) {
        return std::string(gbk);
    }
    // A text that does not convert is shown as its raw bytes rather than lost.
    return GbkToUtf8(gbk).value_or(std::string(gbk));
#endif
}

bool WriteOut(std::string_view bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0;
}

void PrintError(std::string_view gbkMessage) {
    std::string line = "pellmar-tool: " + ConsoleText(gbkMessage, false) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace pellmar::tool
