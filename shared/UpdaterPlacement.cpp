#include "shared/UpdaterPlacement.h"

#include "shared/Crypto.h"
#include "shared/Files.h"
#include "shared/Random.h"

namespace pellmar {

std::optional<UpdaterPlacement> DecideUpdaterPlacement(std::string_view programDirectory,
                                                       bool programDirectoryWritable,
                                                       std::string_view localAppData) {
    if (programDirectoryWritable) {
        return UpdaterPlacement{std::string(programDirectory), std::string(), UpdaterStart::kOpen};
    }
    if (localAppData.empty()) {
        return std::nullopt;
    }
    return UpdaterPlacement{JoinPath(WithoutTrailingSeparator(localAppData), kPerUserUpdaterFolderName),
                            std::string(programDirectory), UpdaterStart::kElevated};
}

std::string UpdaterTargetDirectory(std::string_view ownDirectory, std::string_view workingDirectory,
                                   std::string_view appName,
                                   const std::function<bool(std::string_view)>& fileExists) {
    const std::string programName = std::string(appName) + ".exe";
    if (fileExists(JoinPath(ownDirectory, programName)) || workingDirectory.empty() ||
        !fileExists(JoinPath(workingDirectory, programName))) {
        return std::string(ownDirectory);
    }
    return WithoutTrailingSeparator(workingDirectory);
}

bool IsDirectoryWritable(std::string_view directory) {
    // A random name: never an existing file, and two programs probing at once never meet.
    std::uint8_t random[8];
    if (!FillRandomBytes(random, sizeof random)) {
        return false;
    }
    const std::string probe = JoinPath(directory, ".pellmar-write-probe-" + HexText(random, sizeof random));
    if (!WriteNewFile(probe, "")) {
        return false;
    }
    RemoveFile(probe);
    return true;
}

}  // namespace pellmar
