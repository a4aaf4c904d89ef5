#pragma once
// Installing a package into the program's folder all or nothing, through a journal.
//
// Everything lives in one work folder beside the program, "<name>.pellmar" (on the program's
// volume, so that every move is a rename): the staged new files in "new\", the replaced old
// files in "old\", and the journal "journal.txt", which lists every file the install touches
// and the install's state. The journal is written before the first move and replaced in one
// step at each change of state, so that after a kill or a power loss at any moment the next
// start (of the updater or of the program through PellmarStartup) reads it and puts the folder
// back to one whole version:
//
//   moving     old files are being moved to "old\" and new ones into place: rolled back
//   installed  the new version is whole; its old files wait in "old\" for a good start
//   restoring  the old version is being put back: the restore is finished
//   committed  the new version started well: "old\" is being removed, which is finished
//
// Paths in the journal are package paths (PackagePath.h) below the program's folder.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellmar {

// The file operations of an install; SystemJournalFiles() acts on the disk, tests wrap it.
class JournalFiles {
  public:
    virtual ~JournalFiles() = default;
    virtual bool Exists(const std::string& path) = 0;
    virtual bool IsDirectory(const std::string& path) = 0;
    // True for a symbolic link or a junction (a reparse point), which may lead out of the folder.
    virtual bool IsLink(const std::string& path) = 0;
    // One level; false when it could not be made (an existing directory is no failure).
    virtual bool MakeDirectory(const std::string& path) = 0;
    // Renames in one step, replacing a file at `to`; both on one volume.
    virtual bool Rename(const std::string& from, const std::string& to) = 0;
    virtual bool RemoveFile(const std::string& path) = 0;
    virtual bool RemoveEmptyDirectory(const std::string& path) = 0;
    // The directory and everything below it; true when nothing of it is left.
    virtual bool RemoveTree(const std::string& path) = 0;
    virtual std::optional<std::string> Read(const std::string& path) = 0;
    // Replaces the file's content in one step, flushed to the disk.
    virtual bool WriteAtomically(const std::string& path, std::string_view bytes) = 0;
    virtual void Pause(int milliseconds) = 0;
};

JournalFiles& SystemJournalFiles();

struct InstallLayout {
    std::string programDirectory;
    std::string workDirectory;     // programDirectory\<name>.pellmar
    std::string stagingDirectory;  // workDirectory\new
    std::string backupDirectory;   // workDirectory\old
    std::string journalPath;       // workDirectory\journal.txt
    // programDirectory\<name>.pellmar.lock: the updater holds its lock (FileLock) while it
    // installs or restores, and PellmarStartup while it recovers, so that neither acts on a
    // journal the other is still writing. It stays beside the program.
    std::string lockPath;
};

// The layout for the program `appName` (its file name without ".exe") in `programDirectory`.
InstallLayout MakeInstallLayout(std::string_view programDirectory, std::string_view appName);

// How long a file that another program holds open is waited for before the install gives up.
struct InUseWait {
    int attempts = 20;
    int pauseMs = 250;
};

enum class InstallResult {
    kInstalled,   // the new version is whole; the journal says "installed"
    kRefused,     // a path leads through a link or onto a folder: nothing was touched
    kRolledBack,  // a file could not be moved (in use); the old version is whole again
    kBroken,      // a move and the roll-back failed; the journal stays for the next start
};

struct InstallReport {
    InstallResult result = InstallResult::kBroken;
    // The path that stopped the install (for the failure log) and the system's error code.
    std::string failedPath;
    long long errorCode = 0;
};

// Installs the files staged in layout.stagingDirectory (`files`: their package paths) and
// deletes `deletions` (package paths; absent files are skipped). The paths were checked by the
// package path rule.
InstallReport InstallStaged(const InstallLayout& layout, const std::vector<std::string>& files,
                            const std::vector<std::string>& deletions, JournalFiles& fs,
                            const InUseWait& wait = {});

// Puts the old version back after an install that reached "installed" (its new program did
// not start well). True when the old version is whole and the work folder is gone.
bool RestoreOldVersion(const InstallLayout& layout, JournalFiles& fs, const InUseWait& wait = {});

// The new version started well: its old files and the journal go. True when the work folder
// is gone.
bool CommitInstall(const InstallLayout& layout, JournalFiles& fs);

enum class RecoveryResult {
    kNothing,     // no journal (a leftover work folder without one is removed)
    kRolledBack,  // an interrupted install or restore was undone: the old version is whole
    kCommitted,   // an installed version was kept and its old files removed
    kFailed,      // a file could not be moved back; the journal stays for the next start
};

// What the next start does with a journal left behind. An installed version counts as started
// well: the updater and PellmarStartup only run once the program has started.
RecoveryResult RecoverInstall(const InstallLayout& layout, JournalFiles& fs, const InUseWait& wait = {});

// The state the journal names ("moving", "installed", ...); empty without a readable journal.
std::string JournalState(const InstallLayout& layout, JournalFiles& fs);

}  // namespace pellmar
