#pragma once
// The file operations of the updater: the download file that grows chunk by chunk, reading a
// file piece by piece (for its digest), and the few operations that put the download in place
// of the old program. Paths are ANSI text; on POSIX they are converted to UTF-8 at the system
// call, as in shared/Files.h. Failures are values.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pellmar {

// The local file of one download, open for writing and shared with everyone, closed when
// destroyed.
class DownloadFile {
  public:
    DownloadFile() = default;
    ~DownloadFile();
    DownloadFile(DownloadFile&& other) noexcept;
    DownloadFile& operator=(DownloadFile&& other) noexcept;
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

    // Opens `path` for writing, creating it when absent. With keepContent the content stays
    // and writes go after its end; without, the file is emptied first.
    static std::optional<DownloadFile> Open(std::string_view path, bool keepContent);

    // Writes all bytes after what is already there; false on failure (disk full, I/O error).
    bool Write(std::string_view bytes);
    // Flushes the content to the disk and closes the file; false when either failed.
    bool Close();
    bool IsOpen() const { return handle_ != kNoHandle; }

  private:
    static constexpr std::intptr_t kNoHandle = -1;
    std::intptr_t handle_ = kNoHandle;
};

// Calls `piece` with the file's content in order, in pieces of at most 64 KiB; false when the
// file cannot be read.
bool ReadFileInPieces(std::string_view path, const std::function<void(std::string_view)>& piece);

// The operations that installing needs; the updater uses SystemInstallOperations(), tests
// their own.
class InstallOperations {
  public:
    virtual ~InstallOperations() = default;
    // Renames `from` to `to` in one step, replacing a file at `to`: at every moment `to` is
    // either the old file or the new one. Both lie in the same directory.
    virtual bool RenameReplacing(const std::string& from, const std::string& to) = 0;
    // Copies `from` to a new file `to` (replacing a leftover of that name) and flushes it to
    // the disk. A failed copy leaves no file at `to`.
    virtual bool CopyToNewFile(const std::string& from, const std::string& to) = 0;
    virtual bool Remove(const std::string& path) = 0;
    // Waits before the next attempt.
    virtual void Pause(int milliseconds) = 0;
};

InstallOperations& SystemInstallOperations();

}  // namespace pellmar
