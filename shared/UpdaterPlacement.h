#pragma once
// Where a program's updater is written and how it is started, so that a program installed in a
// folder its user cannot write (such as "Program Files") can still be updated.
//
// Where the program's folder is writable nothing changes: the updater is written beside the
// program and opened there. Otherwise it is written into the user's own folder
// (%LOCALAPPDATA%\Pellmar) and started with the "runas" verb, which asks for administrator
// rights; its working directory is then the program's folder, from which the updater takes the
// folder whose program it replaces (UpdaterTargetDirectory). Its arguments are the same on both
// paths. Portable: the callers pass what they learnt from the system.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pellmar {

// The folder inside the user's application data that receives the updater.
inline constexpr char kPerUserUpdaterFolderName[] = "Pellmar";

enum class UpdaterStart {
    kOpen,      // beside the program, with the rights the user has
    kElevated,  // from the per-user folder, asking for administrator rights
};

struct UpdaterPlacement {
    std::string updaterDirectory;  // the folder that receives the updater file
    std::string workingDirectory;  // the updater's working directory; empty: none is given
    UpdaterStart start = UpdaterStart::kOpen;
};

// The decision for a program in `programDirectory`. `programDirectoryWritable` is what
// IsDirectoryWritable said about it; `localAppData` is the user's local application data
// folder (empty when unknown). nullopt when the folder is not writable and no per-user folder
// is known: the update cannot be handed off.
std::optional<UpdaterPlacement> DecideUpdaterPlacement(std::string_view programDirectory,
                                                       bool programDirectoryWritable,
                                                       std::string_view localAppData);

// The folder whose "<appName>.exe" the updater replaces: its own folder when that holds the
// program (the updater was written beside it) or when `workingDirectory` does not; otherwise
// the working directory, which the elevated start sets to the program's folder. `fileExists`
// tests a path.
std::string UpdaterTargetDirectory(std::string_view ownDirectory, std::string_view workingDirectory,
                                   std::string_view appName,
                                   const std::function<bool(std::string_view)>& fileExists);

// True when the current user can create files in `directory`, found by creating and removing
// a probe file: only an attempt answers for every way of being refused (access lists, a
// read-only medium, a folder that does not exist). Needs the program's manifest to request
// "asInvoker": without one, Windows would redirect the probe into the user's VirtualStore and
// report a protected folder as writable.
bool IsDirectoryWritable(std::string_view directory);

}  // namespace pellmar
