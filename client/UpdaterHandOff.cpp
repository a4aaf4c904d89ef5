/*
 * Prepares the hand-over to the updater. BareFileName reduces a path to the client's name,
 * UpdaterParameters joins that name with the trimmed URL, and PrepareUpdaterLaunch writes the
 * updater image only where no file exists yet. HandOffFailureNoticeFor builds the message shown
 * when administrator rights are missing, and whether the program must end.
 */
#include "client/UpdaterHandOff.h"

#include "shared/Files.h"
#include "shared/Text.h"

namespace pellmar {

std::string BareFileName(std::string_view path) {
    // The text after the last directory separator that begins a character.
    std::size_t nameStart = 0;
    // Both "\\" and kPathSeparator end a directory; stepping by characters keeps trailing bytes of
    // a character from counting.
    for (std::size_t pos = 0; pos < path.size(); pos += CharLengthAt(path, pos)) {
        if (path[pos] == '\\' || path[pos] == kPathSeparator) {
            nameStart = pos + 1;
        }
    }
    std::string_view name = path.substr(nameStart);
    // Cut at the first dot, not the last: "a.b.exe" gives "a".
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
    // Spaces are removed from the name, so the one space separates exactly the name and the URL.
    return ClientNameForUpdater(programPath) + " " + TrimSpaces(updateUrl);
}

UpdaterLaunch PrepareUpdaterLaunch(std::string_view updateUrl, std::string_view updaterImage,
                                   std::string_view programPath, std::string_view updaterDirectory) {
    UpdaterLaunch launch;
    launch.updaterPath = JoinPath(updaterDirectory, kUpdaterFileName);
    // False also when a file is already there; the path and parameters are filled either way.
    launch.written = WriteFileIfAbsent(launch.updaterPath, updaterImage);
    launch.parameters = UpdaterParameters(programPath, updateUrl);
    return launch;
}

HandOffFailureNotice HandOffFailureNoticeFor(bool forcedUpdate, bool refusedByUser) {
    std::string text = "软件安装在受保护的文件夹中，升级需要管理员权限。\r\n";
    text += refusedByUser ? "没有获得管理员权限，软件升级失败。"
                          : "无法以管理员身份运行软件更新工具，软件升级失败。";
    bool endProgram = false;
    // Only a forced update the user refused ends the program; a forced one that could not be
    // elevated goes on with a note, a manual one gets the bare message.
    if (forcedUpdate && refusedByUser) {
        text += "\r\n必须安装新版本后才能继续使用，请在下次启动时同意以管理员身份更新。";
        endProgram = true;
    } else if (forcedUpdate) {
        text += "\r\n请联系管理员安装新版本，现在继续使用当前版本。";
    }
    return {"软件更新：", text, endProgram};
}

}  // namespace pellmar
