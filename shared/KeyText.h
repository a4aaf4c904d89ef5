#pragma once
// The text forms of P-256 keys, so that authors can keep and exchange them with standard tools:
//   - the public key text built into the programs: the Base64 of the key's DER
//     SubjectPublicKeyInfo, on one line (what `openssl pkey -pubout -outform DER | base64 -w0`
//     prints for the same key);
//   - the private key file: PEM "PRIVATE KEY", the DER PKCS #8 PrivateKeyInfo holding an
//     ECPrivateKey with its public key, as OpenSSL writes it for a P-256 key.
// Only the one curve and these exact layouts are read; everything else is refused.

#include <optional>
#include <string>
#include <string_view>

#include "shared/SystemCrypto.h"

namespace pellmar {

std::string PublicKeyText(const P256PublicKey& publicKey);

// Reads a public key text; white space around it is ignored. nullopt for anything that is not
// the text of one P-256 key.
std::optional<P256PublicKey> ParsePublicKeyText(std::string_view text);

// The PEM text of a private key file, lines of 64 characters ending in a line feed.
std::string PrivateKeyPem(const P256KeyPair& keyPair);

// Reads a private key file's text (line ends LF or CR LF). nullopt when it holds no P-256
// private key of the layout above.
std::optional<P256KeyPair> ParsePrivateKeyPem(std::string_view pem);

}  // namespace pellmar
