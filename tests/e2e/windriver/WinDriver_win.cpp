// windriver: finds the windows of other programs and drives them through window messages, as
// a person would through the mouse and the keyboard. Used by the end-to-end tests under Wine.
//
//   windriver.exe COMMAND FIELD...   runs one command and prints its reply
//   windriver.exe                    reads one command per line from stdin and answers each
//                                    on one line of stdout, until "quit" or the end of input
//
// The command language is described in DriverCommands.h and in the usage text.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/windriver/DriverCommands.h"
#include "tests/e2e/windriver/DriverCommands_win.h"

namespace {

void PrintReply(const std::vector<std::string>& reply) {
    std::string line = pellmar::windriver::JoinFields(reply);
    line += '\n';
    fwrite(line.data(), 1, line.size(), stdout);
    fflush(stdout);
}

bool ReadLine(std::string& line) {
    line.clear();
    int c;
    while ((c = fgetc(stdin)) != EOF) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return true;
        }
        line += static_cast<char>(c);
    }
    return !line.empty();
}

}  // namespace

int main(int argc, char** argv) {
    // Texts pass through as bytes: no CR LF translation in either direction.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);

    if (argc > 1) {
        std::vector<std::string> request(argv + 1, argv + argc);
        std::vector<std::string> reply = pellmar::windriver::RunCommand(request);
        PrintReply(reply);
        return !reply.empty() && reply[0] == "ok" ? 0 : 1;
    }

    std::string line;
    while (ReadLine(line)) {
        if (line.empty()) {
            continue;
        }
        std::vector<std::string> request = pellmar::windriver::SplitFields(line);
        if (request[0] == "quit") {
            PrintReply({"ok"});
            break;
        }
        PrintReply(pellmar::windriver::RunCommand(request));
    }
    return 0;
}
