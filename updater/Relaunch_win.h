#pragma once
// The system's side of the relaunch (Relaunch.h): whether this process is elevated, the desktop
// shell's token, and starting a program with it.

#include <string>

#include "shared/win/WinHandles.h"

namespace pellmar {

// True when this process runs with an elevated token (never under Wine, which has no elevation).
bool IsProcessElevated();

// A primary token made from the desktop shell's (the process that owns the shell's desktop
// window, explorer), for starting a program with the rights of the user at the desktop; invalid
// when there is no shell window or its token cannot be had.
win::UniqueKernelHandle DesktopUserToken();

// Starts `programPath` without arguments, in its own folder, with `token`; false with the
// system's error code in `error` when it could not.
bool StartWithToken(HANDLE token, const std::string& programPath, long long& error);

}  // namespace pellmar
