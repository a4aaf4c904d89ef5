// pellmar-tool: enciphers, deciphers and checksums texts the way the programs do, and makes
// and checks the signatures of signed updates (SigningCommands.h).
//
//   pellmar-tool encipher [--key K]   standard input (ANSI bytes) -> cipher text and a newline
//   pellmar-tool decipher [--key K]   cipher text (one trailing newline dropped) -> plain text
//                                     and a newline; failures come out as they are ("-1" or
//                                     the empty text)
//   pellmar-tool crc32                Crc32Text of standard input and a newline
//
//   pellmar-tool keygen | sign | verify  see SigningCommands.h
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
#endif

#include "shared/Cipher.h"
#include "tools/pellmar-tool/SigningCommands.h"

namespace {

constexpr int kUsageError = 2;

const char kUsage[] =
    "usage: pellmar-tool encipher [--key K]   encipher standard input\n"
    "       pellmar-tool decipher [--key K]   decipher standard input\n"
    "       pellmar-tool crc32                CRC-32 of standard input\n"
    "Without --key the default key is used; --key '' is the empty password.\n";

int Usage(const char* problem, const char* detail) {
    std::fprintf(stderr, "pellmar-tool: %s%s\n%s%s", problem, detail, kUsage, pellmar::tool::kSigningUsage);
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
#endif
    if (argc < 2) {
        return Usage("no command", "");
    }
    std::string_view command = argv[1];
    const std::vector<std::string_view> rest(argv + 2, argv + argc);
    if (command == "keygen") {
        return pellmar::tool::RunKeygen(rest);
    }
    if (command == "sign") {
        return pellmar::tool::RunSign(rest);
    }
    if (command == "verify") {
        return pellmar::tool::RunVerify(rest);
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
