/*
 * Installs a staged package all or nothing by keeping a journal of every touched path and the
 * install's state. InstallStaged first plans the entries (directories to make, files to add,
 * replace or delete) while only reading the disk, and refuses before writing anything if a path is
 * bad. It then writes the journal as "moving", makes the directories, moves old files to "old\"
 * and staged files into place, and finally writes "installed". RollBack undoes entries in reverse,
 * Commit writes "committed" and removes the work folder, and RecoverInstall picks between the two
 * from the state a journal was left in. Every caller reads the journal through ParseJournal, which
 * rejects any text it does not fully understand.
 */
#include "updater/InstallJournal.h"

#include <algorithm>

#include "shared/Files.h"
#include "shared/SystemError.h"
#include "shared/Text.h"
#include "updater/PackagePath.h"

namespace pellmar {
namespace {

// ParseJournal refuses a journal whose first line differs from this, so a file in any other format
// is never acted on.
constexpr std::string_view kJournalHeader = "pellmar install journal 1";

enum class EntryKind { kMakeDirectory, kAdd, kReplace, kDelete };

struct Entry {
    EntryKind kind;
    PackagePath path;
};

// These keys are both written by JournalText and looked up by ParseJournal, so changing one
// changes the format in both directions.
constexpr std::string_view KindKey(EntryKind kind) {
    switch (kind) {
        case EntryKind::kMakeDirectory:
            return "mkdir";
        case EntryKind::kAdd:
            return "add";
        case EntryKind::kReplace:
            return "replace";
        case EntryKind::kDelete:
            return "delete";
    }
    return "";
}

// The text is the header line, then "state=<state>", then one "<key>=<package path>" line per
// entry in planning order. RollBack relies on that order.
std::string JournalText(std::string_view state, const std::vector<Entry>& entries) {
    std::string text(kJournalHeader);
    text.append("\nstate=").append(state).append("\n");
    for (const Entry& entry : entries) {
        text.append(KindKey(entry.kind)).append("=").append(entry.path.text).append("\n");
    }
    return text;
}

struct Journal {
    std::string state;
    std::vector<Entry> entries;
};

// Nullopt for a journal that is not one: it is never acted on half understood.
std::optional<Journal> ParseJournal(std::string_view text) {
    std::vector<std::string> lines = SplitText(text, "\n");
    if (lines.size() < 2 || lines[0] != kJournalHeader || !lines[1].starts_with("state=")) {
        return std::nullopt;
    }
    Journal journal;
    // Six is the length of "state=", so only the state name is kept.
    journal.state = lines[1].substr(6);
    for (std::size_t i = 2; i < lines.size(); ++i) {
        // The key ends at the first '=', and everything after it is taken as the path.
        const std::size_t equals = lines[i].find('=');
        if (equals == std::string::npos) {
            return std::nullopt;
        }
        const std::string_view key = std::string_view(lines[i]).substr(0, equals);
        std::optional<EntryKind> kind;
        // A key that matches none of the four kinds leaves `kind` empty, and the whole journal is
        // then rejected.
        for (EntryKind each :
             {EntryKind::kMakeDirectory, EntryKind::kAdd, EntryKind::kReplace, EntryKind::kDelete}) {
            if (key == KindKey(each)) {
                kind = each;
            }
        }
        // The path is checked again by the package path rule, so a journal line cannot name a path
        // that rule refuses.
        PackagePath path = CheckPackagePath(std::string_view(lines[i]).substr(equals + 1));
        if (!kind || path.problem != PackagePathProblem::kNone) {
            return std::nullopt;
        }
        journal.entries.push_back({*kind, std::move(path)});
    }
    return journal;
}

// Makes `root` and every missing directory below it down to `path`'s parent; false when one
// cannot be made.
bool MakeParents(const std::string& root, const PackagePath& path, JournalFiles& fs) {
    // The root is made first because the backup folder "old\" does not exist until the first file
    // is backed up. For "a\b\c.txt" the loop then makes root\a and root\a\b, and stops before the
    // file name.
    std::string directory = root;
    if (!fs.IsDirectory(root) && !fs.MakeDirectory(root)) {
        return false;
    }
    for (std::size_t i = 0; i + 1 < path.parts.size(); ++i) {
        directory = JoinPath(directory, FileSystemName(path.parts[i]));
        if (!fs.IsDirectory(directory) && !fs.MakeDirectory(directory)) {
            return false;
        }
    }
    return true;
}

// Renames, waiting a bounded time while another program holds the file.
bool RenameWaiting(const std::string& from, const std::string& to, JournalFiles& fs, const InUseWait& wait,
                   long long* errorCode = nullptr) {
    // Counting starts at 0, so with the default 20 attempts the rename is tried 21 times with 20
    // pauses of 250 ms between tries. The error code kept is the one from the last failed try.
    for (int attempt = 0;; ++attempt) {
        if (fs.Rename(from, to)) {
            return true;
        }
        if (errorCode != nullptr) {
            *errorCode = LastSystemError();
        }
        if (attempt >= wait.attempts) {
            return false;
        }
        fs.Pause(wait.pauseMs);
    }
}

// Puts back every file of the journal's old version and removes what the install added.
// Idempotent, so that a restore interrupted at any point is finished by running it again.
bool RollBack(const InstallLayout& layout, const std::vector<Entry>& entries, JournalFiles& fs,
              const InUseWait& wait) {
    // Written first, so that a restore cut short is finished and never taken for an install.
    fs.WriteAtomically(layout.journalPath, JournalText("restoring", entries));
    bool whole = true;
    // Reverse order visits each file before the directory entries planned ahead of it, and deeper
    // directories before shallower ones. Each directory can therefore be empty by the time it is
    // reached.
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        const std::string target = PathBelow(layout.programDirectory, entry->path);
        switch (entry->kind) {
            case EntryKind::kAdd:
                // The Exists check keeps this step idempotent: a file that was never moved in, or
                // was already removed, is skipped.
                if (fs.Exists(target) && !fs.RemoveFile(target)) {
                    whole = false;
                }
                break;
            case EntryKind::kReplace:
            case EntryKind::kDelete: {
                const std::string backup = PathBelow(layout.backupDirectory, entry->path);
                // A missing backup means the file was never moved out or has already been put
                // back.
                if (fs.Exists(backup) && !RenameWaiting(backup, target, fs, wait)) {
                    whole = false;
                }
                break;
            }
            case EntryKind::kMakeDirectory:
                if (fs.IsDirectory(target)) {
                    // The result is ignored, so a directory still holding other files stays in
                    // place and is not counted as a failure.
                    fs.RemoveEmptyDirectory(target);
                }
                break;
        }
    }
    // The work folder, and the journal inside it, goes only when every step succeeded. Otherwise
    // the journal stays as "restoring" for the next start.
    return whole && fs.RemoveTree(layout.workDirectory);
}

bool Commit(const InstallLayout& layout, const std::vector<Entry>& entries, JournalFiles& fs) {
    // Once "committed" is on the disk, no later start restores from a half-removed "old\".
    if (!fs.WriteAtomically(layout.journalPath, JournalText("committed", entries))) {
        return false;
    }
    // The journal lies inside the work folder, so once the folder is gone RecoverInstall finds no
    // journal and reports nothing to do.
    return fs.RemoveTree(layout.workDirectory);
}

std::optional<Journal> ReadJournal(const InstallLayout& layout, JournalFiles& fs) {
    const std::optional<std::string> text = fs.Read(layout.journalPath);
    // A missing file and an unparsable one both give nullopt. Callers that must tell them apart
    // check Exists themselves.
    return text ? ParseJournal(*text) : std::nullopt;
}

// The directories from the program's folder down to `path`'s parent: none may be a link, and
// each that exists must be a directory. Those missing are added to `entries` once.
bool PlanParents(const InstallLayout& layout, const PackagePath& path, std::vector<Entry>& entries,
                 JournalFiles& fs) {
    // The prefix grows one part at a time. For "a\b\c.txt" it checks "a" and then "a\b", never the
    // file itself.
    PackagePath prefix;
    for (std::size_t i = 0; i + 1 < path.parts.size(); ++i) {
        prefix.parts.push_back(path.parts[i]);
        prefix.text += (i == 0 ? "" : "\\") + path.parts[i];
        const std::string local = PathBelow(layout.programDirectory, prefix);
        if (fs.IsLink(local) || (fs.Exists(local) && !fs.IsDirectory(local))) {
            return false;
        }
        // Two files sharing one missing directory produce a single mkdir entry.
        const bool planned = std::any_of(entries.begin(), entries.end(), [&prefix](const Entry& e) {
            return e.kind == EntryKind::kMakeDirectory && SamePackagePath(e.path.text, prefix.text);
        });
        if (!fs.Exists(local) && !planned) {
            entries.push_back({EntryKind::kMakeDirectory, prefix});
        }
    }
    return true;
}

}  // namespace

// The lock path is the work folder's path plus ".lock", so it lies outside the work folder and
// survives RemoveTree of it.
InstallLayout MakeInstallLayout(std::string_view programDirectory, std::string_view appName) {
    InstallLayout layout;
    layout.programDirectory = programDirectory;
    layout.workDirectory = JoinPath(programDirectory, FileSystemName(std::string(appName) + ".pellmar"));
    layout.stagingDirectory = JoinPath(layout.workDirectory, "new");
    layout.backupDirectory = JoinPath(layout.workDirectory, "old");
    layout.journalPath = JoinPath(layout.workDirectory, "journal.txt");
    layout.lockPath = layout.workDirectory + ".lock";
    return layout;
}

InstallReport InstallStaged(const InstallLayout& layout, const std::vector<std::string>& files,
                            const std::vector<std::string>& deletions, JournalFiles& fs,
                            const InUseWait& wait) {
    InstallReport report;
    std::vector<Entry> entries;
    // Refusal happens during planning only, before the journal or any file is written.
    const auto refuse = [&report](const std::string& path) {
        report.result = InstallResult::kRefused;
        report.failedPath = path;
        return report;
    };
    for (const std::string& file : files) {
        PackagePath path = CheckPackagePath(file);
        if (path.problem != PackagePathProblem::kNone || !PlanParents(layout, path, entries, fs)) {
            return refuse(file);
        }
        const std::string target = PathBelow(layout.programDirectory, path);
        if (fs.IsLink(target) || fs.IsDirectory(target)) {
            return refuse(file);
        }
        // An existing target is backed up and replaced, while a missing one is only added, so
        // RollBack removes it.
        entries.push_back({fs.Exists(target) ? EntryKind::kReplace : EntryKind::kAdd, std::move(path)});
    }
    for (const std::string& deletion : deletions) {
        PackagePath path = CheckPackagePath(deletion);
        // A path that is both delivered and listed for deletion is refused, compared with
        // SamePackagePath.
        const bool delivered = std::any_of(files.begin(), files.end(), [&deletion](const std::string& file) {
            return SamePackagePath(file, deletion);
        });
        if (path.problem != PackagePathProblem::kNone || delivered) {
            return refuse(deletion);
        }
        // A deletion makes no directories. PlanParents runs here only to refuse links and
        // non-directories on the way, and its planned entries are dropped.
        std::vector<Entry> noDirectories;
        if (!PlanParents(layout, path, noDirectories, fs)) {
            return refuse(deletion);
        }
        const std::string target = PathBelow(layout.programDirectory, path);
        if (fs.IsLink(target) || fs.IsDirectory(target)) {
            return refuse(deletion);
        }
        // An absent file gets no entry, so the journal lists only files that are really moved.
        if (fs.Exists(target)) {
            entries.push_back({EntryKind::kDelete, std::move(path)});
        }
    }

    // The roll-back gets every planned entry, and RollBack's existence checks skip the ones the
    // install had not reached.
    const auto fail = [&](const std::string& path, long long code) {
        report.failedPath = path;
        report.errorCode = code;
        report.result =
            RollBack(layout, entries, fs, wait) ? InstallResult::kRolledBack : InstallResult::kBroken;
        return report;
    };
    // Nothing has been moved yet, so this failure needs no roll-back, only removal of the staged
    // files.
    if (!fs.WriteAtomically(layout.journalPath, JournalText("moving", entries))) {
        report.failedPath = layout.journalPath;
        report.errorCode = LastSystemError();
        report.result = InstallResult::kRolledBack;
        // Nothing was moved yet: the staged files go with the work folder.
        fs.RemoveTree(layout.workDirectory);
        return report;
    }
    // Entries are planned shallow to deep, so making one level at a time is enough.
    for (const Entry& entry : entries) {
        if (entry.kind == EntryKind::kMakeDirectory &&
            !fs.MakeDirectory(PathBelow(layout.programDirectory, entry.path))) {
            return fail(PathBelow(layout.programDirectory, entry.path), LastSystemError());
        }
    }
    // The old files first: a file held open by another program stops the install before any
    // new file is in place.
    for (const Entry& entry : entries) {
        if (entry.kind == EntryKind::kReplace || entry.kind == EntryKind::kDelete) {
            const std::string target = PathBelow(layout.programDirectory, entry.path);
            long long code = 0;
            // The parents below "old\" are made only when a file actually needs them.
            if (!MakeParents(layout.backupDirectory, entry.path, fs)) {
                return fail(PathBelow(layout.backupDirectory, entry.path), LastSystemError());
            }
            if (!RenameWaiting(target, PathBelow(layout.backupDirectory, entry.path), fs, wait, &code)) {
                return fail(target, code);
            }
        }
    }
    for (const Entry& entry : entries) {
        if (entry.kind == EntryKind::kReplace || entry.kind == EntryKind::kAdd) {
            const std::string target = PathBelow(layout.programDirectory, entry.path);
            long long code = 0;
            if (!RenameWaiting(PathBelow(layout.stagingDirectory, entry.path), target, fs, wait, &code)) {
                return fail(target, code);
            }
        }
    }
    // If this write fails, the journal still says "moving", and the roll-back leaves the old
    // version whole.
    if (!fs.WriteAtomically(layout.journalPath, JournalText("installed", entries))) {
        return fail(layout.journalPath, LastSystemError());
    }
    // Only the staging folder's emptied directories are left in it.
    fs.RemoveTree(layout.stagingDirectory);
    // The old files wait in "old\" until CommitInstall or RestoreOldVersion.
    report.result = InstallResult::kInstalled;
    return report;
}

bool RestoreOldVersion(const InstallLayout& layout, JournalFiles& fs, const InUseWait& wait) {
    const std::optional<Journal> journal = ReadJournal(layout, fs);
    // A "moving" journal is left to RecoverInstall. A "committed" one cannot be undone, because
    // "old\" may already be partly removed.
    if (!journal || (journal->state != "installed" && journal->state != "restoring")) {
        return false;
    }
    return RollBack(layout, journal->entries, fs, wait);
}

bool CommitInstall(const InstallLayout& layout, JournalFiles& fs) {
    const std::optional<Journal> journal = ReadJournal(layout, fs);
    if (!journal) {
        // Without a journal file there is only leftover work to clear. A journal that exists but
        // cannot be read gives false and nothing is removed.
        return !fs.Exists(layout.journalPath) && fs.RemoveTree(layout.workDirectory);
    }
    return Commit(layout, journal->entries, fs);
}

RecoveryResult RecoverInstall(const InstallLayout& layout, JournalFiles& fs, const InUseWait& wait) {
    if (!fs.Exists(layout.journalPath)) {
        // An extraction cut short leaves staged files without a journal: nothing was moved yet.
        if (fs.Exists(layout.workDirectory)) {
            fs.RemoveTree(layout.workDirectory);
        }
        return RecoveryResult::kNothing;
    }
    const std::optional<Journal> journal = ReadJournal(layout, fs);
    if (!journal) {
        // The work folder and the unreadable journal are kept for a later attempt.
        return RecoveryResult::kFailed;
    }
    if (journal->state == "moving" || journal->state == "restoring") {
        return RollBack(layout, journal->entries, fs, wait) ? RecoveryResult::kRolledBack
                                                            : RecoveryResult::kFailed;
    }
    if (journal->state == "installed" || journal->state == "committed") {
        return Commit(layout, journal->entries, fs) ? RecoveryResult::kCommitted : RecoveryResult::kFailed;
    }
    // An unknown state is neither rolled back nor committed.
    return RecoveryResult::kFailed;
}

std::string JournalState(const InstallLayout& layout, JournalFiles& fs) {
    const std::optional<Journal> journal = ReadJournal(layout, fs);
    return journal ? journal->state : std::string();
}

}  // namespace pellmar
