#pragma once
// The updater's command line, both ways: the arguments a program writes when it starts the
// updater, and the split by which the updater reads them back. Kept together so that what one
// side writes is what the other reads (tests/shared/UpdaterCommandLineTest.cpp goes round).

#include <string>
#include <string_view>
#include <vector>

namespace pellmar {

// The arguments of a raw process command line (as GetCommandLineA returns it), the program
// name not included.
//
// The program name runs to the closing double quote when the line starts with one, otherwise to
// the first space, byte by byte; the byte that ends it is skipped, and after a quoted name one
// directly following space as well. Then: a double quote starts a quoted argument that runs to the next
// double quote (or the end) without the quotes, so "" is an empty argument; bytes of value 32
// or below separate arguments; any other byte starts a plain argument that runs to the next
// such byte or double quote. A lead byte (the system's rule, shared/Text.h) and the byte after
// it are one double-byte character, so a trail byte equal to a quote or a space never ends an
// argument, while a single-byte character such as "€" (0x80) before a quote never swallows it.
std::vector<std::string> SplitCommandLine(std::string_view line);

// The arguments written for SplitCommandLine: each text in double quotes when the split would
// end it early (it holds a byte of value 32 or below where a character begins), and one space
// between them. A text must hold no double quote, which no argument can carry. An empty text is
// written as nothing and so is no argument at all: the updater then counts fewer arguments and
// reports its information as missing, rather than taking the next text for this one's.
std::string JoinCommandLineArguments(const std::vector<std::string_view>& arguments);

}  // namespace pellmar
