#pragma once
// Putting a checked download in place: a program file or a package (recognised by its first
// bytes), all or nothing through the install journal, and the way back when the new version
// does not start well.

#include "updater/UpdateWorker.h"

namespace pellmar {

// Installs the complete, checked download of `job` and starts the program. Called by RunUpdate
// once the download matched its digest.
UpdateOutcome InstallDownload(const UpdateJob& job, UpdaterView& view, UpdateServices& services);

// What a start of the updater does first: finish or roll back an install that a kill or a
// power loss interrupted (InstallJournal.h), under the install's lock.
void RecoverInterruptedInstall(const UpdateJob& job, UpdateServices& services);

}  // namespace pellmar
