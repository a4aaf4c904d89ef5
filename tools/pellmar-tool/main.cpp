// pellmar-tool: enciphers, deciphers and checksums texts the way the programs do, and makes
// and checks the signatures of signed updates (SigningCommands.h).
//
//   pellmar-tool encipher [--key K]   standard input (ANSI bytes) -> cipher text and a newline
//   pellmar-tool decipher [--key K]   cipher text (one trailing newline dropped) -> plain text
//                                     and a newline; failures come out as they are ("-1" or
//                                     the empty text)
//   pellmar-tool crc32                Crc32Text of standard input and a newline
//   pellmar-tool query ...            a real update query to a server (QueryCommand.h)
//   pellmar-tool list|show|set|add|delete|port|password --dir DIR ...
//                                     the server's run folder (AdminCommands.h)
//   pellmar-tool stats --dir DIR [--html FILE]
//                                     the copies and versions in the field (StatsCommand.h)
//
//   pellmar-tool keygen | sign | verify  see SigningCommands.h
//   pellmar-tool pack FOLDER OUT.cab     a package of a folder (PackCommand.h)
//
// Without --key the default key is used; --key '' is the empty password. Unknown commands or
// options print the usage on standard error and end with exit code 2.

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which defines the types it uses.
#include <shellapi.h>
#endif

#include "shared/Cipher.h"
#include "shared/Codepage.h"
#include "tools/pellmar-tool/AdminCommands.h"
#include "tools/pellmar-tool/PackCommand.h"
#include "tools/pellmar-tool/QueryCommand.h"
#include "tools/pellmar-tool/SigningCommands.h"
#include "tools/pellmar-tool/StatsCommand.h"

namespace {

constexpr int kUsageError = 2;

const char kUsage[] =
    "usage: pellmar-tool encipher [--key K]   encipher standard input\n"
    "       pellmar-tool decipher [--key K]   decipher standard input\n"
    "       pellmar-tool crc32                CRC-32 of standard input\n"
    "       pellmar-tool query [--address A] [--port P] [--password K] [--raw]\n"
    "                          [--version V] [--channel C] [--client-id ID] NAME\n"
    "                                         ask a server for NAME's record and print it\n"
    "       pellmar-tool list     --dir DIR              the catalogue of a server's run folder\n"
    "       pellmar-tool show     --dir DIR NAME [--channel C]  the record of NAME\n"
    "       pellmar-tool set      --dir DIR NAME [--version V] [--forced F] [--url U] [--info I]\n"
    "                             [--channel C] [--rollout PERCENT]\n"
    "       pellmar-tool add      --dir DIR NAME\n"
    "       pellmar-tool delete   --dir DIR NAME\n"
    "       pellmar-tool port     --dir DIR [PORT]\n"
    "       pellmar-tool password --dir DIR [PASSWORD]\n"
    "       pellmar-tool stats    --dir DIR [--html FILE]   copies and versions in the field\n"
    "query and the folder commands take --raw for GBK output instead of UTF-8 (POSIX).\n"
    "Without --key the default key is used; --key '' is the empty password.\n";

int Usage(const char* problem, const char* detail) {
    std::fprintf(stderr, "pellmar-tool: %s%s\n%s%s%s", problem, detail, kUsage, pellmar::tool::kSigningUsage,
                 pellmar::tool::kPackUsage);
    return kUsageError;
}

// The whole of standard input as bytes; nullopt on a read error.
std::optional<std::string> ReadStandardInput() {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        std::size_t got = std::fread(buffer, 1, sizeof buffer, stdin);
        bytes.append(buffer, got);
        if (got < sizeof buffer) {
            break;
        }
    }
    if (std::ferror(stdin)) {
        return std::nullopt;
    }
    return bytes;
}

bool WriteLine(std::string_view text) {
    std::string line(text);
    line += '\n';
    return std::fwrite(line.data(), 1, line.size(), stdout) == line.size() && std::fflush(stdout) == 0;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // Texts are bytes: no CR LF translation in either direction.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    // The arguments as GBK whatever the machine's code page: argv holds them in the ANSI code
    // page, which cannot carry Chinese on a Western system.
    std::vector<std::string> gbkArguments;
    std::vector<char*> gbkArgv;
    int wideCount = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &wideCount)) {
        for (int k = 0; k < wideCount; ++k) {
            gbkArguments.push_back(pellmar::WideToGbk(wide[k]));
        }
        LocalFree(wide);
        for (std::string& argument : gbkArguments) {
            gbkArgv.push_back(argument.data());
        }
        gbkArgv.push_back(nullptr);
        argc = wideCount;
        argv = gbkArgv.data();
    } else {
        std::fprintf(stderr, "pellmar-tool: CommandLineToArgvW failed: %lu\n", GetLastError());
    }
#endif
    if (argc < 2) {
        return Usage("no command", "");
    }
    std::string_view command = argv[1];
    if (command == "keygen") {
        return pellmar::tool::RunKeygen(argc - 2, argv + 2);
    }
    if (command == "sign") {
        return pellmar::tool::RunSign(argc - 2, argv + 2);
    }
    if (command == "verify") {
        return pellmar::tool::RunVerify(argc - 2, argv + 2);
    }
    if (command == "stats") {
        return pellmar::tool::RunStatsCommand(argc - 2, argv + 2);
    }
    if (command == "pack") {
        return pellmar::tool::RunPack(argc - 2, argv + 2);
    }
    if (command == "query") {
        return pellmar::tool::RunQueryCommand(argc - 2, argv + 2);
    }
    if (pellmar::tool::IsAdminCommand(argv[1])) {
        return pellmar::tool::RunAdminCommand(argv[1], argc - 2, argv + 2);
    }
    if (command != "encipher" && command != "decipher" && command != "crc32") {
        return Usage("unknown command ", argv[1]);
    }
    std::optional<std::string> key;
    for (int k = 2; k < argc; ++k) {
        std::string_view option = argv[k];
        if (option == "--key" && command != "crc32") {
            if (k + 1 >= argc) {
                return Usage("--key needs a value", "");
            }
            key = argv[++k];
        } else if (option.rfind("--key=", 0) == 0 && command != "crc32") {
            key = std::string(option.substr(6));
        } else {
            return Usage("unknown option ", argv[k]);
        }
    }

    std::optional<std::string> input = ReadStandardInput();
    if (!input) {
        std::fprintf(stderr, "pellmar-tool: cannot read standard input\n");
        return 1;
    }
    std::string output;
    if (command == "crc32") {
        output = pellmar::Crc32Text(*input);
    } else if (command == "encipher") {
        output = pellmar::RunCipher(*input, key, true);
    } else {
        std::string_view cipherText = *input;
        // One trailing newline (LF, or CR LF as Windows consoles write it) is no part of it.
        if (!cipherText.empty() && cipherText.back() == '\n') {
            cipherText.remove_suffix(1);
            if (!cipherText.empty() && cipherText.back() == '\r') {
                cipherText.remove_suffix(1);
            }
        }
        output = pellmar::RunCipher(cipherText, key, false);
    }
    if (!WriteLine(output)) {
        std::fprintf(stderr, "pellmar-tool: cannot write standard output\n");
        return 1;
    }
    return 0;
}
