#pragma once
// What the library needs of the system beyond the portable client: the forced-update question,
// starting the updater, and the updater's bytes. Windows has them all; elsewhere (where the
// library is built only for its tests) there is no question, nothing can be started and no
// updater is carried.

#include <string>
#include <string_view>

namespace pellmar::library {

// Asks the user the forced-update question (OK and Cancel, modal for the program); true for OK.
bool AskForcedUpdate();

// Starts the updater at `updaterPath` with `parameters` through the shell; true when it started.
bool StartUpdater(const std::string& updaterPath, const std::string& parameters);

// The updater program the library carries; empty where there is none.
std::string_view CarriedUpdater();

}  // namespace pellmar::library
