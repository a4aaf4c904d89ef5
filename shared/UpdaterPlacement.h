#pragma once
// Whether the updater can be written beside the program. Where the program's folder is writable
// the updater is written there and started with the user's rights. Where it is not (such as
// under "Program Files"), nothing that the user can write is ever run with administrator rights:
// the library starts the program's own file again asking for them, and that process writes the
// updater beside the program, in the folder that only administrators can write
// (library/PellmarApi.cpp). Portable: the callers pass what they learnt from the system.

#include <string_view>

namespace pellmar {

// The folder inside the user's application data that holds the programs' failure logs.
inline constexpr char kPerUserUpdaterFolderName[] = "Pellmar";

// True when the current user can create files in `directory`, found by creating and removing
// a probe file: only an attempt answers for every way of being refused (access lists, a
// read-only medium, a folder that does not exist). Needs the program's manifest to request
// "asInvoker": without one, Windows would redirect the probe into the user's VirtualStore and
// report a protected folder as writable.
bool IsDirectoryWritable(std::string_view directory);

}  // namespace pellmar
