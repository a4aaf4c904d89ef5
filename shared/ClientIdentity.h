#pragma once
// What an installed copy says about itself in its check-in (shared/CheckinHeader.h), besides its
// version: a client id made at random once per user and program and kept in the user's own
// folder, and the system it runs on. Nothing in it names the user or the machine: the id is only
// random digits, so that the author can count copies and place them in a staged rollout, and
// the user can forget it by deleting one file.

#include <string>
#include <string_view>

#include "shared/CheckinHeader.h"

namespace pellmar {

// The folder where the ids are kept: LocalAppDataDirectory() and "Pellmar" (on Windows
// %LOCALAPPDATA%\Pellmar, the per-user updater's folder); empty when the system names none.
std::string ClientIdDirectory();

// The client id of `applicationName` kept in `directory` (created when missing, one level): read
// from its file when that holds an id, otherwise made and written there first. The file is named
// after the application when the name is a plain file name, else after the name's digest. The
// file is created exclusively, so that of two starts of the program at once the second reads the
// first one's id. Empty when no id can be read or kept (the copy then checks in without one, and
// the server places it by its address).
std::string ClientIdIn(std::string_view directory, std::string_view applicationName);

// The running system as the check-in tells it: the Windows version "major.minor.build" as the
// system reports it (not as a compatibility manifest would disguise it), and the processor
// architecture of the system, not of this process ("x86", "x64", "arm64"). Both empty where the
// system is not Windows.
std::string SystemVersionText();
std::string SystemArchitectureText();

// The check-in of this copy of `applicationName`, running `version` and asking on `channel`
// (empty: the default one): its id from ClientIdDirectory(), and the system it runs on.
ClientCheckin CheckinOfThisCopy(std::string_view applicationName, std::string_view version,
                                std::string_view channel);

}  // namespace pellmar
