#pragma once
// The command language of windriver, shared by the driver (which parses it) and the tests'
// harness (which writes it). One request per line, one reply per line, fields separated by
// TAB; inside a field the bytes TAB, LF, CR and backslash are written \t, \n, \r and \\.
// Texts are passed as the programs' ANSI bytes (GBK).
//
// A reply is "ok" followed by its fields, or "error" followed by one message field.
// Windows are named by their handle in decimal; list rows and columns count from 0.

#include <string>
#include <string_view>
#include <vector>

namespace pellmar::windriver {

inline std::string EscapeField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (char c : field) {
        switch (c) {
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

inline std::string JoinFields(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            line += '\t';
        }
        line += EscapeField(fields[i]);
    }
    return line;
}

// The fields of one line (without its line end).
inline std::vector<std::string> SplitFields(std::string_view line) {
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '\t') {
            fields.emplace_back();
        } else if (c == '\\' && i + 1 < line.size()) {
            char next = line[++i];
            fields.back() += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

}  // namespace pellmar::windriver
