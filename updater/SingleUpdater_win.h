#pragma once
// One updater per program at a time: a named mutex for the program file that an updater
// replaces, held until the updater ends. A second updater for the same program finds it taken
// and ends without touching the download or the program.

#include <string>

#include "shared/win/WinHandles.h"

namespace pellmar {

// Shown by an updater that finds another one at work on the same program.
inline constexpr char kAnotherUpdaterMessage[] = "另一个软件更新工具正在更新本软件，请稍候。";

// The mutex's name for the program file `targetPath`: the same for every spelling of one file
// (letter case, relative parts, short names of its folder) and different for any other file. It
// lives in the machine-wide namespace, so that an updater with administrator rights and one
// without, or the updaters of two users' sessions, exclude each other too.
std::wstring SingleUpdaterMutexName(const std::string& targetPath);

// Takes the mutex for `targetPath`. An invalid handle when another updater holds it (or holds
// it with rights that keep this one from opening it): this updater must then end.
win::UniqueKernelHandle TakeSingleUpdaterMutex(const std::string& targetPath);

}  // namespace pellmar
