#pragma once
// Signed updates: the author signs each release with a private key; the programs carry the
// public key and install only what it verifies.
//
// What is signed is one message that binds the application's name, the version text exactly as
// in the record and the SHA-256 digest of the program file, so that a signature for one
// application, version or file verifies for no other. The signature travels in the record's
// update URL, in the fragment that the web server never sees:
//   http://host/app-1.6.exe#sha256=<64 hexadecimal digits>&sig=<Base64 URL form of r || s>

#include <optional>
#include <string>
#include <string_view>

#include "shared/SystemCrypto.h"

namespace pellmar {

// The first line of every signed message; the number is the message layout's version.
inline constexpr std::string_view kSignedMessagePrefix = "Pellmar signed update 1";

// The message: the prefix, the name, the version and the digest in lower-case hexadecimal,
// joined by line feeds (no line feed at the end). nullopt when the name or the version holds a
// line feed, which would let two different pairs give the same message.
std::optional<std::string> SignedUpdateMessage(std::string_view name, std::string_view version,
                                               const Sha256Digest& fileDigest);

// What an update URL's fragment (after its first "#") says. Parameters are separated by "&";
// the names "sha256" and "sig" are read without regard to case; others are ignored.
struct UpdateFragment {
    // A "sha256" parameter is present: the download must then match `digest`.
    bool hasDigest = false;
    // Its value when it is exactly 64 hexadecimal digits and given once; nullopt otherwise, so
    // that no download can match it.
    std::optional<Sha256Digest> digest;
    // The "sig" parameter's value as it stands; the empty text when it was given twice.
    std::optional<std::string> signature;
    // The application's name and the version that the signature covers ("name" and "version",
    // percent-decoded), for the updater, which has no record of its own to take them from; the
    // empty text when one was given twice. They only pick the message that is checked: a name
    // or version that was not signed verifies nothing.
    std::optional<std::string> name;
    std::optional<std::string> version;
};

UpdateFragment ParseUpdateFragment(std::string_view updateUrl);

// "#sha256=<digest>&sig=<signature>", to append to the program file's URL.
std::string UpdateFragmentText(const Sha256Digest& fileDigest, const P256Signature& signature);

// `updateUrl` with the fragment parameters "name" and "version" added, each percent-encoded,
// where the fragment does not carry them yet (a fragment is begun when there is none). Clients
// that read only "sha256" and "sig" are not affected.
std::string WithSignedNameAndVersion(std::string_view updateUrl, std::string_view name,
                                     std::string_view version);

// The signature of a release; nullopt when the name or the version cannot be signed (see
// SignedUpdateMessage) or the key is not usable.
std::optional<P256Signature> SignUpdate(const P256KeyPair& key, std::string_view name,
                                        std::string_view version, const Sha256Digest& fileDigest);

enum class UpdateVerdict {
    kAccepted,
    kInvalidPublicKey,   // the public key text is not that of a P-256 key
    kNoDigest,           // the URL carries no "sha256" parameter
    kInvalidDigest,      // ... or one that is not 64 hexadecimal digits, or two of them
    kNoSignature,        // the URL carries no "sig" parameter
    kInvalidSignature,   // ... or one that is not the Base64 URL form of 64 bytes, or two
    kUnsignableText,     // the name or the version holds a line feed
    kSignatureMismatch,  // the signature was not made by this key over this name, version and digest
};

// Whether the record (the application's name, the version and the update URL from the record)
// is signed with the private key of `publicKeyText`. Takes the key as an argument so that every
// caller decides where its key comes from.
UpdateVerdict VerifyUpdate(std::string_view publicKeyText, std::string_view name, std::string_view version,
                           std::string_view updateUrl);

// A short English reason for a verdict, for the authors' tool.
const char* UpdateVerdictText(UpdateVerdict verdict);

}  // namespace pellmar
