#pragma once
// Opening a file through the shell (ShellExecuteW with "open"): a document in the program that
// shows it, a program started with its parameters. Paths and parameters are GBK; paths are
// given to the system as Files.h does, so that a folder named with characters GBK lacks works.

#include <windows.h>

#include <string_view>

namespace pellmar::win {

// Opens `file` with the optional `parameters` (a program's command line) in `directory` (the
// current one when empty). True when the shell started it; otherwise false with the reason as
// the thread's last error.
bool ShellOpen(HWND owner, std::string_view file, std::string_view parameters = {},
               std::string_view directory = {});

// Starts the program `file` with `parameters` in `directory` through the shell's "runas" verb,
// which asks the user for administrator rights. The shell shows no error box of its own. True
// when the program started; otherwise false with the system's error code in `error`
// (ERROR_CANCELLED: the user declined).
bool ShellRunAsAdministrator(std::string_view file, std::string_view parameters, std::string_view directory,
                             DWORD& error);

}  // namespace pellmar::win
