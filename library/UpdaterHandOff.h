#pragma once
// The hand-off to the updater: the updater program is written beside the program (only when no
// file of that name exists) and started with "<program name> <update URL>". The library's entry
// points (library/PellmarApi.cpp) do the starting, and the caller ends the program; everything
// else is here.

#include <string>
#include <string_view>

namespace pellmar {

inline constexpr char kUpdaterFileName[] = "Pellmar.exe";

// Writes `bytes` to a new file `path` when no file of that name exists. True when a file was
// written; false when one existed (it stays as it is) or the write failed.
bool WriteFileIfAbsent(std::string_view path, std::string_view bytes);

// The client name passed to the updater: FileNameBeforeFirstDot of the program path, spaces kept, so that
// the updater replaces and starts the very file the client runs from ("My App.exe").
std::string ClientNameForUpdater(std::string_view programPath);

// The updater's parameters (JoinCommandLineArguments, shared/UpdaterCommandLine.h): client name
// and the update URL with its leading and trailing spaces removed (and any double quote in it
// written as "%22"), so that the updater receives exactly these two texts; an empty URL stays
// empty, which the updater reports as missing information.
std::string UpdaterParameters(std::string_view programPath, std::string_view updateUrl);

struct UpdaterLaunch {
    std::string updaterPath;  // run directory + "\Pellmar.exe"
    std::string parameters;
    bool written = false;  // the updater file was written now (not found in place)
};

// Everything of the hand-off short of starting the updater and ending the program: writes the
// updater image into `updaterDirectory` (the run directory, or the per-user folder of
// UpdaterPlacement.h) when absent and builds the command line.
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

}  // namespace pellmar
