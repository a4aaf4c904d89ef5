#include "shared/ClientIdentity.h"

#include "shared/CheckinHeader.h"
#include "shared/Files.h"
#include "shared/SystemCrypto.h"

namespace pellmar {

namespace {

constexpr std::size_t kMaxPlainFileNameBytes = 100;

// A name that every file system of Windows takes as it stands: no control bytes, none of the
// characters Windows reserves, no dot or space at either end, and not too long. Double-byte
// characters are taken whole (their trail bytes never fall on a reserved character's value that
// matters here: "\" is the only one, and it is checked per character).
bool IsPlainFileName(std::string_view name) {
    if (name.empty() || name.size() > kMaxPlainFileNameBytes || name.front() == ' ' || name.back() == ' ' ||
        name.front() == '.' || name.back() == '.') {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c >= 0x81 && c <= 0xFE && i + 1 < name.size()) {
            ++i;  // a double-byte character
            continue;
        }
        if (c < 32 || c == 127 ||
            std::string_view("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

std::string IdFileName(std::string_view applicationName) {
    if (IsPlainFileName(applicationName)) {
        return FileSystemName(std::string(applicationName) + ".client-id");
    }
    const std::optional<Sha256Digest> digest = Sha256Of(applicationName);
    return digest ? DigestToHex(*digest).substr(0, 32) + ".client-id" : std::string();
}

// The id a file holds, or the empty text (a missing file, or one that holds anything else).
std::string ReadId(const std::string& path) {
    std::string text = ReadWholeFile(path).value_or(std::string());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return IsClientId(text) ? text : std::string();
}

}  // namespace

std::string ClientIdDirectory() {
    const std::string localAppData = LocalAppDataDirectory();
    return localAppData.empty() ? std::string() : JoinPath(localAppData, "Pellmar");
}

std::string ClientIdIn(std::string_view directory, std::string_view applicationName) {
    const std::string fileName = IdFileName(applicationName);
    if (directory.empty() || fileName.empty()) {
        return {};
    }
    const std::string path = JoinPath(directory, fileName);
    if (std::string id = ReadId(path); !id.empty()) {
        return id;
    }
    if (!IsDirectory(directory)) {
        CreateOneDirectory(directory);
    }
    const std::string id = NewClientId();
    if (id.empty()) {
        return {};
    }
    if (WriteNewFile(path, id + "\r\n")) {
        return id;
    }
    // Another start of the program wrote its id first, or a damaged file stands in the way (it
    // is replaced, so that the copy keeps one id from now on).
    if (std::string theirs = ReadId(path); !theirs.empty()) {
        return theirs;
    }
    return ReplaceFileContent(path, id + "\r\n") ? id : std::string();
}

ClientCheckin CheckinOfThisCopy(std::string_view applicationName, std::string_view version,
                                std::string_view channel) {
    ClientCheckin checkin;
    checkin.version.assign(version);
    checkin.clientId = ClientIdIn(ClientIdDirectory(), applicationName);
    checkin.channel.assign(channel);
    checkin.windowsVersion = SystemVersionText();
    checkin.architecture = SystemArchitectureText();
    return checkin;
}

}  // namespace pellmar
