// The journal's file operations on the disk: shared/Files.h and FolderOperations.h.

#include <thread>

#include "shared/Files.h"
#include "updater/FolderOperations.h"
#include "updater/InstallJournal.h"

namespace pellmar {
namespace {

// Maps each JournalFiles operation onto the disk functions of shared/Files.h and
// FolderOperations.h, keeping no state of its own.
class SystemFiles final : public JournalFiles {
  public:
    // IsLinkPath is asked as well, so that a link counts as existing even when PathExists does not
    // report it.
    bool Exists(const std::string& path) override { return PathExists(path) || IsLinkPath(path); }
    bool IsDirectory(const std::string& path) override { return pellmar::IsDirectory(path); }
    bool IsLink(const std::string& path) override { return IsLinkPath(path); }
    bool MakeDirectory(const std::string& path) override {
        // A folder that already exists counts as made, so a journal step that is repeated still
        // succeeds.
        return CreateOneDirectory(path) || pellmar::IsDirectory(path);
    }
    bool Rename(const std::string& from, const std::string& to) override { return RenameReplacing(from, to); }
    bool RemoveFile(const std::string& path) override { return pellmar::RemoveFile(path); }
    bool RemoveEmptyDirectory(const std::string& path) override { return RemoveEmptyFolder(path); }
    bool RemoveTree(const std::string& path) override { return RemoveFolderTree(path); }
    std::optional<std::string> Read(const std::string& path) override { return ReadWholeFile(path); }
    bool WriteAtomically(const std::string& path, std::string_view bytes) override {
        return ReplaceFileContent(path, bytes);
    }
    void Pause(int milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
};

}  // namespace

JournalFiles& SystemJournalFiles() {
    // One instance, built on first use (thread-safe for a function-local static), is shared by
    // every caller.
    static SystemFiles files;
    return files;
}

}  // namespace pellmar
