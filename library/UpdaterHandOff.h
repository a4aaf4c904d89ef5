#pragma once
// The hand-off to the updater: the updater program is written beside the program (again whenever
// the file there differs from the carried one) and started with "<program name> <update URL>". The library's
// entry points (library/PellmarApi.cpp) do the starting, and the caller ends the program; everything else is
// here.

#include <optional>
#include <string>
#include <string_view>

#include "shared/UpdaterSettings.h"

namespace pellmar {

inline constexpr char kUpdaterFileName[] = "Pellmar.exe";

// The one argument with which a program in a folder its user cannot write is started again,
// asking for administrator rights, to update itself: in that process PellmarStartup (or
// PellmarStartUpdate) asks the server itself, writes the updater beside the program and starts
// it, and the program ends. Nothing else of that command line is believed.
inline constexpr char kElevatedUpdateArgument[] = "--pellmar-elevated-update";

// The title of the library's notices about a hand-off that could not be made.
inline constexpr char kHandOffNoticeTitle[] = "软件更新：";

// Shown when administrator rights were asked for but not given.
inline constexpr char kNoAdministratorRightsText[] = "软件升级需要管理员权限，软件升级失败。";

// How PlaceUpdaterFile left the updater file.
enum class UpdaterFileState {
    kUnchanged,  // the file already held exactly these bytes
    kWritten,    // it was absent or differed (empty, older, damaged) and was rewritten
    kFailed,     // it could not be written; whatever was there stays
};

// Makes the file `path` hold exactly `bytes`: an existing file is kept only when it holds them
// byte for byte, anything else (a file left empty by a power loss during its first write, an
// updater of an older release) is replaced through a new file beside it, flushed to the disk and
// renamed over it, so that no crash leaves a damaged updater. Writing only when the file is
// absent would keep a broken or old updater for good and lock the user out of every update.
UpdaterFileState PlaceUpdaterFile(std::string_view path, std::string_view bytes);

// The updater image with `settings` written into its settings block (shared/UpdaterSettings.h);
// nullopt when the image holds no block, or more than one marker, or the settings do not fit.
std::optional<std::string> WithUpdaterSettings(std::string_view image, const UpdaterSettings& settings);

// The client name passed to the updater: FileNameBeforeFirstDot of the program path, spaces kept, so that
// the updater replaces and starts the very file the client runs from ("My App.exe").
std::string ClientNameForUpdater(std::string_view programPath);

// The update URL as the updater receives it: the record's URL with its leading and trailing
// spaces removed and any double quote in it written as "%22".
std::string UpdaterUrlArgument(std::string_view recordUrl);

// The updater's parameters (JoinCommandLineArguments, shared/UpdaterCommandLine.h): client name
// and the update URL with its leading and trailing spaces removed (and any double quote in it
// written as "%22"), so that the updater receives exactly these two texts; an empty URL stays
// empty, which the updater reports as missing information.
std::string UpdaterParameters(std::string_view programPath, std::string_view updateUrl);

struct UpdaterLaunch {
    std::string updaterPath;  // run directory + "\Pellmar.exe"
    std::string parameters;
    UpdaterFileState file = UpdaterFileState::kFailed;
};

// Everything of the hand-off short of starting the updater and ending the program: places the
// updater image in `updaterDirectory` (PlaceUpdaterFile) and builds the command line.
UpdaterLaunch PrepareUpdaterLaunch(std::string_view updateUrl, std::string_view updaterImage,
                                   std::string_view programPath, std::string_view updaterDirectory);

// What the user is told when the updater needs administrator rights and could not be started
// with them, and whether the program ends then.
struct HandOffFailureNotice {
    const char* title;
    std::string text;
    bool endProgram;
};

// The notice after a failed elevated start. `refusedByUser`: the user declined the request for
// administrator rights (and can accept it at the next start); otherwise the rights could not be
// asked for at all (no per-user folder, the start failed), which the user cannot change.
//
// A forced update that the user declined ends the program, as a forced update always has, and
// the box says why and what to do. One that could not be asked for lets the user go on with this
// version: ending the program there would lock the user out at every start without a way out.
// A manual update always returns to the window.
HandOffFailureNotice HandOffFailureNoticeFor(bool forcedUpdate, bool refusedByUser);

// The notice when the updater could not be written or started (a folder that became read-only,
// a full disk, a virus scanner that blocks the file): the user goes on with this version, even
// for a forced update, which would otherwise end the program at every start.
HandOffFailureNotice UpdaterUnavailableNotice(bool forcedUpdate);

}  // namespace pellmar
