#pragma once
// What one run of the updater is asked to do, derived from its two arguments: the application
// to replace, the address to download from, and the files involved.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/SystemCrypto.h"

namespace pellmar {

// The message for a command line that lacks arguments: "软件更新工具不能单独运行。" without
// any, "缺少重要更新信息，软件更新失败。" with one; the empty text with two or more.
std::string MissingArgumentsMessage(std::size_t argumentCount);

struct UpdateJob {
    // Argument 1: the application's file name without directory and extension.
    std::string appName;
    // Argument 2: the update address exactly as given, fragment included.
    std::string updateUrl;
    // The address asked of the web server: updateUrl without its fragment, which is never
    // sent in a request.
    std::string downloadAddress;
    // The run directory, a separator, appName and ".exe": the program replaced and started.
    std::string targetPath;
    // targetPath and ".tmp": the download, beside the program it will replace.
    std::string tempPath;
    // True when the address's fragment carries a "sha256" parameter (ParseUpdateFragment):
    // the download must then match expectedDigest before it is installed. A digest that is
    // not 64 hexadecimal digits, or one given twice, leaves expectedDigest empty, so no
    // download can match it.
    bool digestRequired = false;
    std::optional<Sha256Digest> expectedDigest;
    // The author's public key when the updater knows one (written into its image by the
    // library, or built in); empty otherwise. With a key, the updater checks the author's
    // signature itself before anything is downloaded: over `signedName`, the version that the
    // URL's fragment names, and the URL's digest.
    std::string publicKey;
    // The application's name that the signature must cover: the one the library wrote into the
    // updater, else the fragment's "name", else appName.
    std::string signedName;
};

// The job for the application `appName`, the address `updateUrl` and the updater's own
// directory `runDirectory`.
UpdateJob MakeUpdateJob(std::string_view appName, std::string_view updateUrl, std::string_view runDirectory);

// The text of the name label: the application's name, two spaces and "软件更新中...".
std::string UpdatingLabelText(std::string_view appName);

}  // namespace pellmar
