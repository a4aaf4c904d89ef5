#include "client/UpdaterHandOff.h"

#include "shared/Files.h"
#include "shared/Text.h"

namespace pellmar {

std::string BareFileName(std::string_view path) {
    // The text after the last directory separator that begins a character.
    std::size_t nameStart = 0;
    for (std::size_t pos = 0; pos < path.size(); pos += CharLengthAt(path, pos)) {
        if (path[pos] == '\\' || path[pos] == kPathSeparator) {
            nameStart = pos + 1;
        }
    }
    std::string_view name = path.substr(nameStart);
    std::optional<std::size_t> dot = FindText(name, ".");
    return std::string(dot ? name.substr(0, *dot) : name);
}

bool WriteFileIfAbsent(std::string_view path, std::string_view bytes) {
    // One exclusive create: no window between testing for the file and creating it.
    return WriteNewFile(path, bytes);
}

std::string ClientNameForUpdater(std::string_view programPath) {
    return RemoveSpaces(BareFileName(programPath));
}

std::string UpdaterParameters(std::string_view programPath, std::string_view updateUrl) {
    return ClientNameForUpdater(programPath) + " " + TrimSpaces(updateUrl);
}

UpdaterLaunch PrepareUpdaterLaunch(std::string_view updateUrl, std::string_view updaterImage,
                                   std::string_view programPath, std::string_view runDirectory) {
    UpdaterLaunch launch;
    launch.updaterPath = JoinPath(runDirectory, kUpdaterFileName);
    launch.written = WriteFileIfAbsent(launch.updaterPath, updaterImage);
    launch.parameters = UpdaterParameters(programPath, updateUrl);
    return launch;
}

}  // namespace pellmar
