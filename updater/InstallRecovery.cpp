/*
 * Settles a journal left by an interrupted install. It returns early when there is no work folder
 * or the lock cannot be had. Otherwise it hands the layout to RecoverInstall and logs the
 * rolled-back and failed outcomes.
 */
#include "updater/InstallRecovery.h"

#include "shared/Files.h"

namespace pellmar {

RecoveryResult SettleInterruptedInstall(const InstallLayout& layout, long long lockWaitMs,
                                        const FailureLog& log) {
    JournalFiles& files = SystemJournalFiles();
    // When there is no work folder, no install was cut short, so an ordinary start never waits for
    // the lock.
    if (!files.Exists(layout.workDirectory)) {
        return RecoveryResult::kNothing;
    }
    // The lock lives until the function returns, so it covers RecoverInstall and the log writes.
    const std::optional<FileLock> lock = FileLock::Acquire(layout.lockPath, lockWaitMs);
    if (!lock) {
        return RecoveryResult::kNothing;
    }
    const RecoveryResult result = RecoverInstall(layout, files);
    if (result == RecoveryResult::kRolledBack) {
        log.Write("an interrupted update in " + layout.programDirectory,
                  "the previous version was put back whole");
    } else if (result == RecoveryResult::kFailed) {
        log.Write("an interrupted update in " + layout.programDirectory,
                  "its journal could not be finished or rolled back; the next start tries again");
    }
    return result;
}

}  // namespace pellmar
