#pragma once
// What the library needs of the system beyond the portable engine: the forced-update question,
// starting the updater, and the updater's bytes. Windows has them all; elsewhere (where the
// library is built only for its tests) there is no question, nothing can be started and no
// updater is carried.

#include <string>
#include <string_view>

namespace pellmar::library {

// Asks the user the forced-update question (OK and Cancel, modal for the program); true for OK.
bool AskForcedUpdate();

// Starts the updater at `updaterPath` with `parameters` through the shell; true when it started,
// otherwise false with the system's error code in `error`.
bool StartUpdater(const std::string& updaterPath, const std::string& parameters, long long& error);

// Starts the running program's own file again, asking for administrator rights, with the one
// argument `argument`, in the program's folder; true when it started, otherwise `refusedByUser`
// tells whether the user declined the request and `error` holds the system's error code.
bool StartProgramElevated(const std::string& argument, bool& refusedByUser, long long& error);

// True when the running program was started with `argument` (one of its arguments, exactly).
bool StartedWithArgument(const std::string& argument);

// From now on, libraries are loaded from the system's folder only, never from the program's
// folder or the current directory (for the process that runs with administrator rights).
void LoadLibrariesFromTheSystemOnly();

// Tells the user why an update that needs administrator rights was not started.
void ShowHandOffFailure(const std::string& title, const std::string& text);

// The updater program the library carries; empty where there is none.
std::string_view CarriedUpdater();

}  // namespace pellmar::library
