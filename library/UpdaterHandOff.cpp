/*
 * Prepares the hand-off to the updater and words the notices shown when it fails.
 * PrepareUpdaterLaunch joins the updater path and writes the embedded image there only when the
 * file's bytes differ. It then builds the command line from the client name and the trimmed,
 * quote-escaped update URL. The notice functions compose the user's message and decide whether the
 * program ends.
 */
#include "library/UpdaterHandOff.h"

#include "shared/Files.h"
#include "shared/Text.h"
#include "shared/UpdaterCommandLine.h"

namespace pellmar {

UpdaterFileState PlaceUpdaterFile(std::string_view path, std::string_view bytes) {
    // A missing file never equals the image, so it gets written; a file already holding exactly
    // these bytes is left untouched.
    if (ReadWholeFile(path) == bytes) {
        return UpdaterFileState::kUnchanged;
    }
    return ReplaceFileContent(path, bytes) ? UpdaterFileState::kWritten : UpdaterFileState::kFailed;
}

std::string ClientNameForUpdater(std::string_view programPath) {
    return FileNameBeforeFirstDot(programPath);
}

std::string UpdaterUrlArgument(std::string_view recordUrl) {
    // A double quote cannot stand inside a quoted argument; in a URL "%22" means the same.
    return ReplaceText(TrimSpaces(recordUrl), "\"", "%22");
}

std::string UpdaterParameters(std::string_view programPath, std::string_view updateUrl) {
    return JoinCommandLineArguments({ClientNameForUpdater(programPath), UpdaterUrlArgument(updateUrl)});
}

UpdaterLaunch PrepareUpdaterLaunch(std::string_view updateUrl, std::string_view updaterImage,
                                   std::string_view programPath, std::string_view updaterDirectory) {
    UpdaterLaunch launch;
    launch.updaterPath = JoinPath(updaterDirectory, kUpdaterFileName);
    launch.file = PlaceUpdaterFile(launch.updaterPath, updaterImage);
    launch.parameters = UpdaterParameters(programPath, updateUrl);
    return launch;
}

HandOffFailureNotice HandOffFailureNoticeFor(bool forcedUpdate, bool refusedByUser) {
    std::string text = "软件安装在受保护的文件夹中，升级需要管理员权限。\r\n";
    text += refusedByUser ? "没有获得管理员权限，软件升级失败。"
                          : "无法以管理员身份运行软件更新工具，软件升级失败。";
    bool endProgram = false;
    // Only a forced update the user declined ends the program. A forced update whose rights could
    // not be asked for adds a hint and goes on, and a manual update adds nothing.
    if (forcedUpdate && refusedByUser) {
        text += "\r\n必须安装新版本后才能继续使用，请在下次启动时同意以管理员身份更新。";
        endProgram = true;
    } else if (forcedUpdate) {
        text += "\r\n请联系管理员安装新版本，现在继续使用当前版本。";
    }
    return {"软件更新：", text, endProgram};
}

HandOffFailureNotice UpdaterUnavailableNotice(bool forcedUpdate) {
    std::string text = "无法写入或启动软件更新工具，软件升级失败。";
    if (forcedUpdate) {
        text += "\r\n现在继续使用当前版本。";
    }
    return {"软件更新：", text, false};
}

}  // namespace pellmar
