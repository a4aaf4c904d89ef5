#pragma once
// Starting programs for the updater on Windows, with a handle to their process: the new
// version, watched until it has started well (StartWatch.h), and an installer package's
// program, waited for until it ends.

#include <optional>
#include <string>

#include "updater/StartWatch.h"

namespace pellmar {

// Starts the program through the shell, without arguments, in the current directory, as the
// updater always started the new version, and keeps its process for watching.
std::unique_ptr<WatchedProgram> StartWatchedThroughShell(const std::string& path, long long& error);

// Runs `program` with `arguments` in `directory` through the shell (so that an installer that
// asks for administrator rights gets the system's question) and waits for it to end: its exit
// code, or nullopt with the system's error code in `error`.
std::optional<unsigned long> RunAndWait(const std::string& program, const std::string& arguments,
                                        const std::string& directory, long long& error);

// The user's own temporary folder (GetTempPathW), without a trailing separator.
std::string UserTemporaryDirectory();

}  // namespace pellmar
