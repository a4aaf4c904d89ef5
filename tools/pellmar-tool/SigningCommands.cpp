/*
 * Implements keygen, sign and verify for signed updates. sign and verify share ReadArguments,
 * which turns the required options and exactly one FILE into GBK text, so name, version and URL
 * are the GBK bytes the programs sign; keygen reads its single operand itself. Reasons go to
 * standard error through Fail (exit 1) or UsageError (exit 2, followed by the usage), results to
 * standard output through PrintLine. sign checks its own signature with VerifyUpdate before
 * printing it; verify checks the URL's signature first, then the file's SHA-256 against the digest
 * in the URL's fragment.
 */
#include "tools/pellmar-tool/SigningCommands.h"

#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "shared/Files.h"
#include "shared/KeyText.h"
#include "shared/SystemCrypto.h"
#include "shared/UpdateSignature.h"
#include "tools/pellmar-tool/CommandArguments.h"
#include "tools/pellmar-tool/ConsoleText.h"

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
    "text (UTF-8 on Linux), the version exactly as in the record.\n";

namespace {

constexpr int kFailed = 1;
constexpr int kUsageError = 2;

// Unlike PrintError, the message is written as given, with no conversion to the console's text.
int Fail(const std::string& message) {
    std::fprintf(stderr, "pellmar-tool: %s\n", message.c_str());
    return kFailed;
}

// The reason comes first, then the usage lines of all three commands.
int UsageError(const std::string& message) {
    std::fprintf(stderr, "pellmar-tool: %s\nusage: pellmar-tool keygen, sign or verify:\n%s", message.c_str(),
                 kSigningUsage);
    return kUsageError;
}

// True only when the whole line was written and the flush succeeded.
bool PrintLine(const std::string& text) {
    const std::string line = text + "\n";
    return std::fwrite(line.data(), 1, line.size(), stdout) == line.size() && std::fflush(stdout) == 0;
}

// The options of one command, all required and converted to GBK (ArgumentText), and exactly
// one operand, the file. nullopt after the problem was reported.
struct SigningArguments {
    std::map<std::string, std::string> options;  // by name, without "--"
    std::string file;
};

std::optional<SigningArguments> ReadArguments(int argc, char** argv,
                                              std::initializer_list<std::string> names) {
    // Each name is given without "--"; for example "key" becomes "--key", an option that takes a
    // value. No flag options are accepted.
    std::set<std::string, std::less<>> valueOptions;
    for (const std::string& name : names) {
        valueOptions.insert("--" + name);
    }
    const std::optional<CommandArguments> parsed = ParseCommandArguments(argc, argv, valueOptions, {});
    if (!parsed) {
        UsageError("the options are not understood");
        return std::nullopt;
    }
    SigningArguments arguments;
    // Names are checked in the order given, so the first missing or unconvertible option is the
    // one reported.
    for (const std::string& name : names) {
        const std::optional<std::string> value = parsed->Value("--" + name);
        if (!value) {
            UsageError("--" + name + " is missing");
            return std::nullopt;
        }
        const std::optional<std::string> text = ArgumentText(*value);
        if (!text) {
            UsageError("the value of --" + name + " holds a character that GBK lacks");
            return std::nullopt;
        }
        // Stored under the bare name; every name is stored or the function has already returned,
        // so the callers' options.at() always finds its key.
        arguments.options[name] = *text;
    }
    if (parsed->operands.size() != 1) {
        UsageError("give exactly one FILE");
        return std::nullopt;
    }
    const std::optional<std::string> file = ArgumentText(parsed->operands[0]);
    if (!file) {
        UsageError("FILE holds a character that GBK lacks");
        return std::nullopt;
    }
    arguments.file = *file;
    return arguments;
}

}  // namespace

int RunKeygen(int argc, char** argv) {
    // A lone operand starting with "--" is taken as a misplaced option, not as a file name.
    if (argc != 1 || std::string_view(argv[0]).substr(0, 2) == "--") {
        return UsageError("keygen takes the private key file's name");
    }
    const std::optional<std::string> path = ArgumentText(argv[0]);
    if (!path) {
        return UsageError("PRIVATE_KEY_FILE holds a character that GBK lacks");
    }
    // An existing path is refused before any key is generated.
    if (PathExists(*path)) {
        return Fail(std::string(argv[0]) + " exists; a key is never overwritten");
    }
    const std::optional<P256KeyPair> key = GenerateP256KeyPair();
    if (!key) {
        return Fail("no key could be made");
    }
    std::string pem = PrivateKeyPem(*key);
    const bool written = WriteNewFile(*path, pem, NewFileAccess::kOwnerOnly);
    // The PEM text in memory is wiped whether or not the write succeeded, before that result is
    // acted on.
    WipeSecret(pem.data(), pem.size());
    if (!written) {
        return Fail("cannot write " + std::string(argv[0]));
    }
    // Only the public key text goes to standard output, so it can be captured alone; the advice
    // below goes to standard error.
    if (!PrintLine(PublicKeyText(key->publicKey))) {
        return Fail("cannot write standard output");
    }
    std::fprintf(stderr,
                 "pellmar-tool: private key written to %s; keep it off the update server.\n"
                 "Build the public key above into client-shell and Pellmar with "
                 "-DPELLMAR_UPDATE_PUBLIC_KEY=<text>.\n",
                 argv[0]);
    return 0;
}

int RunSign(int argc, char** argv) {
    const std::optional<SigningArguments> parsed = ReadArguments(argc, argv, {"key", "name", "version"});
    if (!parsed) {
        return kUsageError;
    }
    std::optional<std::string> pem = ReadWholeFile(parsed->options.at("key"));
    if (!pem) {
        return Fail("cannot read the key file");
    }
    const std::optional<P256KeyPair> key = ParsePrivateKeyPem(*pem);
    // Wiped right after parsing and before any early return, so the PEM text does not remain in
    // this buffer.
    WipeSecret(pem->data(), pem->size());
    if (!key) {
        return Fail("the key file holds no P-256 private key (PEM \"PRIVATE KEY\")");
    }
    // The digest covers the file as it is now, and name and version are signed together with it.
    const std::optional<Sha256Digest> digest = FileDigest(parsed->file);
    if (!digest) {
        return Fail("cannot read the file to sign");
    }
    const std::string& name = parsed->options.at("name");
    const std::string& version = parsed->options.at("version");
    const std::optional<P256Signature> signature = SignUpdate(*key, name, version, *digest);
    if (!signature) {
        return Fail("cannot sign: " + std::string(UpdateVerdictText(UpdateVerdict::kUnsignableText)) +
                    ", or the key is not usable");
    }
    // A key file whose public key does not belong to its private key would sign releases that
    // no program accepts: the signature is checked before it is handed out.
    const std::string fragment = UpdateFragmentText(*digest, *signature);
    // The bare fragment stands in for the URL here, as VerifyUpdate is handed the whole URL in
    // RunVerify.
    const UpdateVerdict check = VerifyUpdate(PublicKeyText(key->publicKey), name, version, fragment);
    if (check != UpdateVerdict::kAccepted) {
        return Fail(std::string("the new signature does not verify: ") + UpdateVerdictText(check));
    }
    return PrintLine(fragment) ? 0 : Fail("cannot write standard output");
}

int RunVerify(int argc, char** argv) {
    const std::optional<SigningArguments> parsed =
        ReadArguments(argc, argv, {"public-key", "name", "version", "url"});
    if (!parsed) {
        return kUsageError;
    }
    const std::string& url = parsed->options.at("url");
    // The URL's fragment is checked against the public key, name and version first; a refusal
    // prints its reason on standard output with exit 1, before FILE is read.
    const UpdateVerdict verdict = VerifyUpdate(parsed->options.at("public-key"), parsed->options.at("name"),
                                               parsed->options.at("version"), url);
    if (verdict != UpdateVerdict::kAccepted) {
        PrintLine(std::string("refused: ") + UpdateVerdictText(verdict));
        return kFailed;
    }
    // What the updater checks after the download.
    const std::optional<Sha256Digest> digest = FileDigest(parsed->file);
    if (!digest) {
        return Fail("cannot read the file");
    }
    // The file's digest must equal the one parsed from the URL's fragment, so a file changed after
    // signing is refused even when the signature itself verifies.
    if (*digest != ParseUpdateFragment(url).digest) {
        PrintLine("refused: the file's SHA-256 is not the URL's digest");
        return kFailed;
    }
    return PrintLine("accepted") ? 0 : Fail("cannot write standard output");
}

}  // namespace pellmar::tool
