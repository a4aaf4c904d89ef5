#pragma once
// What each start of the updater, and of the program through PellmarStartup, does first with an
// install journal left in the program's folder (InstallJournal.h): an install or restore that a
// kill or a power loss cut short is undone or finished, and an installed version, which is now
// running or being updated again, keeps its files and loses its backup. Under the install's
// lock, so that it never acts while the updater moves files.

#include "shared/FailureLog.h"
#include "updater/InstallJournal.h"

namespace pellmar {

// Settles the journal of `layout`, waiting at most `lockWaitMs` for the install's lock (when
// another process holds it longer, that process is at work and nothing is done). What was
// rolled back, and a journal that could not be settled, is written to `log`.
RecoveryResult SettleInterruptedInstall(const InstallLayout& layout, long long lockWaitMs,
                                        const FailureLog& log);

}  // namespace pellmar
