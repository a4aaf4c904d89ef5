#include "tools/pellmar-tool/SigningCommands.h"

#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "shared/Codepage.h"
#include "shared/Files.h"
#include "shared/KeyText.h"
#include "shared/SystemCrypto.h"
#include "shared/UpdateSignature.h"

namespace pellmar::tool {

const char kSigningUsage[] =
    "       pellmar-tool keygen PRIVATE_KEY_FILE\n"
    "           writes a new private key (readable by you alone; never overwrites) and prints\n"
    "           the public key text to build in with -DPELLMAR_UPDATE_PUBLIC_KEY=...\n"
    "       pellmar-tool sign --key PRIVATE_KEY_FILE --name NAME --version VERSION FILE\n"
    "           prints the fragment #sha256=...&sig=... to append to FILE's update URL\n"
    "       pellmar-tool verify --public-key TEXT --name NAME --version VERSION --url URL FILE\n"
    "           says whether a record with this name, version and URL, serving FILE, is\n"
    "           accepted (exit 0) or refused (exit 1, with the reason)\n"
    "NAME, VERSION and URL are signed as the programs' GBK text: give them as the terminal's\n"
    "text (UTF-8 on Linux, the ANSI code page on Windows), the version exactly as in the record.\n";

namespace {

constexpr int kFailed = 1;
constexpr int kUsageError = 2;

int Fail(const std::string& message) {
    std::fprintf(stderr, "pellmar-tool: %s\n", message.c_str());
    return kFailed;
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "pellmar-tool: %s\nusage: pellmar-tool keygen, sign or verify:\n%s", message.c_str(),
                 kSigningUsage);
    return kUsageError;
}

bool PrintLine(const std::string& text) {
    const std::string line = text + "\n";
    return std::fwrite(line.data(), 1, line.size(), stdout) == line.size() && std::fflush(stdout) == 0;
}

// A command-line argument as the programs' text. Windows hands it over in the ANSI code page
// already; elsewhere it is the terminal's UTF-8, converted to GBK.
std::optional<std::string> ProgramText(std::string_view argument) {
#ifdef _WIN32
    return std::string(argument);
#else
    return Utf8ToGbk(argument);
#endif
}

// The options "--NAME VALUE" (or "--NAME=VALUE") of `names`, each at most once, and exactly
// one further argument, the file.
struct ParsedArguments {
    std::map<std::string, std::string> options;
    std::string file;
    std::string problem;  // empty when the arguments were read
};

ParsedArguments ParseArguments(const std::vector<std::string_view>& arguments,
                               std::initializer_list<std::string_view> names) {
    ParsedArguments parsed;
    std::optional<std::string> file;
    for (std::size_t k = 0; k < arguments.size() && parsed.problem.empty(); ++k) {
        std::string_view argument = arguments[k];
        if (argument.substr(0, 2) != "--") {
            if (file) {
                parsed.problem = "one FILE only";
            }
            file = ProgramText(argument);
            if (!file) {
                parsed.problem = "FILE is not UTF-8 text";
            }
            continue;
        }
        std::string_view name = argument.substr(2);
        std::optional<std::string_view> value;
        if (const std::size_t equals = name.find('='); equals != std::string_view::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        } else if (k + 1 < arguments.size()) {
            value = arguments[++k];
        }
        bool known = false;
        for (std::string_view allowed : names) {
            known = known || name == allowed;
        }
        const std::string key(name);
        if (!known) {
            parsed.problem = "unknown option --" + key;
        } else if (!value) {
            parsed.problem = "--" + key + " needs a value";
        } else if (parsed.options.count(key) != 0) {
            parsed.problem = "--" + key + " is given twice";
        } else if (const std::optional<std::string> text = ProgramText(*value)) {
            parsed.options[key] = *text;
        } else {
            parsed.problem = "the value of --" + key + " is not UTF-8 text";
        }
    }
    for (std::string_view name : names) {
        if (parsed.problem.empty() && parsed.options.count(std::string(name)) == 0) {
            parsed.problem = "--" + std::string(name) + " is missing";
        }
    }
    if (parsed.problem.empty() && !file) {
        parsed.problem = "FILE is missing";
    }
    parsed.file = file.value_or("");
    return parsed;
}

}  // namespace

int RunKeygen(const std::vector<std::string_view>& arguments) {
    if (arguments.size() != 1 || arguments[0].substr(0, 2) == "--") {
        return UsageError("keygen takes the private key file's name");
    }
    const std::optional<std::string> path = ProgramText(arguments[0]);
    if (!path) {
        return UsageError("PRIVATE_KEY_FILE is not UTF-8 text");
    }
    if (PathExists(*path)) {
        return Fail(std::string(arguments[0]) + " exists; a key is never overwritten");
    }
    const std::optional<P256KeyPair> key = GenerateP256KeyPair();
    if (!key) {
        return Fail("no key could be made");
    }
    std::string pem = PrivateKeyPem(*key);
    const bool written = WriteNewFile(*path, pem, NewFileAccess::kOwnerOnly);
    WipeSecret(pem.data(), pem.size());
    if (!written) {
        return Fail("cannot write " + std::string(arguments[0]));
    }
    if (!PrintLine(PublicKeyText(key->publicKey))) {
        return Fail("cannot write standard output");
    }
    std::fprintf(stderr,
                 "pellmar-tool: private key written to %s; keep it off the update server.\n"
                 "Build the public key above into client-shell and Pellmar with "
                 "-DPELLMAR_UPDATE_PUBLIC_KEY=<text>.\n",
                 std::string(arguments[0]).c_str());
    return 0;
}

int RunSign(const std::vector<std::string_view>& arguments) {
    const ParsedArguments parsed = ParseArguments(arguments, {"key", "name", "version"});
    if (!parsed.problem.empty()) {
        return UsageError(parsed.problem);
    }
    std::optional<std::string> pem = ReadWholeFile(parsed.options.at("key"));
    if (!pem) {
        return Fail("cannot read the key file");
    }
    const std::optional<P256KeyPair> key = ParsePrivateKeyPem(*pem);
    WipeSecret(pem->data(), pem->size());
    if (!key) {
        return Fail("the key file holds no P-256 private key (PEM \"PRIVATE KEY\")");
    }
    const std::optional<Sha256Digest> digest = FileDigest(parsed.file);
    if (!digest) {
        return Fail("cannot read the file to sign");
    }
    const std::string& name = parsed.options.at("name");
    const std::string& version = parsed.options.at("version");
    const std::optional<P256Signature> signature = SignUpdate(*key, name, version, *digest);
    if (!signature) {
        return Fail("cannot sign: " + std::string(UpdateVerdictText(UpdateVerdict::kUnsignableText)) +
                    ", or the key is not usable");
    }
    // A key file whose public key does not belong to its private key would sign releases that
    // no program accepts: the signature is checked before it is handed out.
    const std::string fragment = UpdateFragmentText(*digest, *signature);
    const UpdateVerdict check = VerifyUpdate(PublicKeyText(key->publicKey), name, version, fragment);
    if (check != UpdateVerdict::kAccepted) {
        return Fail(std::string("the new signature does not verify: ") + UpdateVerdictText(check));
    }
    return PrintLine(fragment) ? 0 : Fail("cannot write standard output");
}

int RunVerify(const std::vector<std::string_view>& arguments) {
    const ParsedArguments parsed = ParseArguments(arguments, {"public-key", "name", "version", "url"});
    if (!parsed.problem.empty()) {
        return UsageError(parsed.problem);
    }
    const std::string& url = parsed.options.at("url");
    const UpdateVerdict verdict = VerifyUpdate(parsed.options.at("public-key"), parsed.options.at("name"),
                                               parsed.options.at("version"), url);
    if (verdict != UpdateVerdict::kAccepted) {
        PrintLine(std::string("refused: ") + UpdateVerdictText(verdict));
        return kFailed;
    }
    // What the updater checks after the download.
    const std::optional<Sha256Digest> digest = FileDigest(parsed.file);
    if (!digest) {
        return Fail("cannot read the file");
    }
    if (*digest != ParseUpdateFragment(url).digest) {
        PrintLine("refused: the file's SHA-256 is not the URL's digest");
        return kFailed;
    }
    return PrintLine("accepted") ? 0 : Fail("cannot write standard output");
}

}  // namespace pellmar::tool
