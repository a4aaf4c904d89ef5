#pragma once
// Files and directories. On Windows a path is GBK text, converted to UTF-16 for the "W"
// functions at the system call (SystemPath). On POSIX a path is a file-system name used as it
// stands (the bytes of a command-line argument or of the program's own directory), and a GBK
// name that becomes part of a path (an application's name, a file name of the programs) is
// turned into UTF-8 by FileSystemName first, so that names read well in a UTF-8 file system.
// Every function returns its failure as a value.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pellmar {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

#ifdef _WIN32
// The UTF-16 path that the system is given for a GBK path (code page 936). When the path begins
// with a directory that PathFromSystem learnt, that part is the directory's original UTF-16
// name, so that a folder named with characters GBK lacks is still found.
std::wstring SystemPath(std::string_view path);
// A path that the system gave, as GBK. A path that GBK cannot hold whole ("?" stands for what
// it lacks) is learnt, so that SystemPath gives its original name back. Thread-safe.
std::string PathFromSystem(std::wstring_view path);
// For a GBK path that holds "?" where a name that the system gave had characters GBK lacks (a
// program's name passed on in GBK): when exactly one existing file fits it, each "?" standing
// for one character, its name is learnt as by PathFromSystem, so that the path and paths that
// continue it ("<path>.tmp") reach that file.
void LearnSystemName(std::string_view path);
#endif

// The form in which the GBK text `name` becomes part of a path: on POSIX its UTF-8 form (the
// bytes as they stand when they are not GBK), on Windows the text itself.
std::string FileSystemName(std::string_view name);

// Full path of the running program file.
std::string ExecutablePath();
// Directory of the running program file, without a trailing separator.
std::string ExecutableDirectory();
// The user's own folder for local application data, without a trailing separator: on Windows
// the folder %LOCALAPPDATA% names; elsewhere $XDG_DATA_HOME or ~/.local/share. Empty when the
// system names none.
std::string LocalAppDataDirectory();
// Directory and name joined with one separator.
std::string JoinPath(std::string_view directory, std::string_view name);
// Where the file name of a path begins: just after its last "\" or "/" that begins a
// character (a trail byte with either value is no separator); 0 when it has none. Both count on
// every platform: neither can be part of a Windows file name, and the client's paths are
// Windows paths even where its logic is tested natively.
std::size_t FileNameStart(std::string_view path);
// The two rules by which a program's file name loses its extension, named for the dot they cut
// at; both drop the directory (FileNameStart), and a trail byte of a double-byte character with
// the value of "." is no dot.
// Everything of the file name before its first ".": the name by which a program is known to the
// server and to the updater ("demo" for "D:\工具\demo.setup.exe").
std::string FileNameBeforeFirstDot(std::string_view path);
// Everything of the file name before its last "." that is not the name's first character: the
// name of the program's profile and failure log ("demo.setup" for "D:\工具\demo.setup.exe",
// ".hidden" for "C:\x\.hidden").
std::string FileNameBeforeLastDot(std::string_view path);
// The path without one trailing separator, unless the path is only that separator.
std::string WithoutTrailingSeparator(std::string_view path);

// True when a file or directory of that path exists; one trailing separator is ignored.
bool PathExists(std::string_view path);
// True when a directory of that path exists; one trailing separator is ignored.
bool IsDirectory(std::string_view path);
// Creates one directory level; true when it was created.
bool CreateOneDirectory(std::string_view path);
std::optional<std::uint64_t> FileSize(std::string_view path);
std::optional<std::string> ReadWholeFile(std::string_view path);
// Replaces the file's content atomically: writes a new file beside it, flushes it to disk and
// renames it over the old one (on POSIX the directory is then synced, so that the rename itself
// survives a crash), so a crash or a full disk never leaves a half-written file. On Windows a
// failure that another program's hold on the file explains (an editor, a virus scanner) is
// retried for about half a second first.
bool ReplaceFileContent(std::string_view path, std::string_view bytes);
// Who may open a new file: whoever the directory's defaults allow, or its owner alone (for a
// secret such as a private key; on Windows an access list that grants the current user alone).
enum class NewFileAccess { kDefault, kOwnerOnly };
// Creates the file with these bytes only when nothing of that name exists (exclusive create).
bool WriteNewFile(std::string_view path, std::string_view bytes,
                  NewFileAccess access = NewFileAccess::kDefault);
bool RemoveFile(std::string_view path);
// Renames `from` to `to` in one step, replacing a file at `to`: at every moment `to` is either
// the old file or the new one. Both lie in the same directory.
bool RenameReplacing(std::string_view from, std::string_view to);
// Copies `from` to `to`, replacing a file of that name, and flushes the copy to the disk. A copy
// that fails leaves no file at `to`.
bool CopyToNewFile(std::string_view from, std::string_view to);
// Calls `piece` with the file's content in order, in pieces of at most 64 KiB, so that a large
// file is never held in memory whole; false when the file cannot be opened or read.
bool ReadFileInPieces(std::string_view path, const std::function<void(std::string_view)>& piece);

// Why the last failing call of ReplaceFileContent or AppendFile::Append on the calling thread
// failed: the system function's name, the error code and the system's text of it, for example
// "write: error 28: No space left on device". Empty when none has failed yet.
std::string LastFileFailure();
// For the back-ends: records a failure of `function` with the system's error `code`.
void RecordFileFailure(const char* function, long long code, std::string_view reason);

// A file opened for appending, created when absent, content kept, shared for reading and
// writing with other programs. Closed when destroyed.
class AppendFile {
  public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(AppendFile&& other) noexcept;
    AppendFile& operator=(AppendFile&& other) noexcept;
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    static std::optional<AppendFile> Open(std::string_view path);
    // Opens `path` (created when absent) for one writer alone, keeping its first `keepBytes`
    // bytes and nothing after them, so that the next byte appended lands at offset `keepBytes`
    // whatever the file held. While it is open no other writer can open it: on Windows it is
    // shared for reading only (so it can be neither written, renamed nor deleted by anyone
    // else); on POSIX it holds an exclusive advisory lock that every other opener of this file
    // layer (OpenExclusive, HeldFile) honours. Fails, and leaves the file as it was, when
    // another writer holds it or the file is shorter than `keepBytes` (the bytes to continue
    // are not there). Files beyond 4 GiB are fine.
    static std::optional<AppendFile> OpenExclusive(std::string_view path, std::uint64_t keepBytes);
    // Writes all bytes at the end of the file; false on failure. On POSIX a write that stops
    // part-way (a full disk) is cut back, so the file never ends in a torn piece; on Windows a
    // write to a local disk either extends the file or fails whole.
    bool Append(std::string_view bytes);
    // Flushes what was written to the disk and closes the file; false when either failed.
    bool FlushAndClose();
    bool IsOpen() const { return handle_ != kNoHandle; }

  private:
    static constexpr std::intptr_t kNoHandle = -1;
    std::intptr_t handle_ = kNoHandle;
};

// A finished file opened to be read and then put in place as it is read: while it is open no
// other program can write it (on Windows it is shared for reading only, so that nobody can
// write, rename or delete it either; on POSIX it holds a shared advisory lock that
// AppendFile::OpenExclusive honours), and RenameOver renames this very file, so that the bytes
// that were read are the bytes that are installed. Closed when destroyed.
class HeldFile {
  public:
    // nullopt when the file cannot be opened this way (absent, a link, or held by a writer).
    static std::optional<HeldFile> Open(std::string_view path);

    HeldFile() = default;
    ~HeldFile();
    HeldFile(HeldFile&& other) noexcept;
    HeldFile& operator=(HeldFile&& other) noexcept;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // Calls `piece` with the whole content from its first byte, in pieces of at most 64 KiB;
    // false when it cannot be read.
    bool ReadInPieces(const std::function<void(std::string_view)>& piece);
    // Renames the opened file to `to` in the same directory, replacing a file there, in one
    // step. On POSIX, where an open file has no name of its own, the rename is refused when
    // the path it was opened by no longer names it. False when it failed (the file stays).
    bool RenameOver(std::string_view to);

  private:
    static constexpr std::intptr_t kNoHandle = -1;
    std::intptr_t handle_ = kNoHandle;
    std::string path_;
};

// An exclusive advisory lock held through a lock file until destroyed. Programs that change
// one file take the lock of the same lock file around each change and so take turns; a
// program that ends, or crashes, releases its lock. Locks of separate FileLock objects exclude
// each other even within one process.
class FileLock {
  public:
    // Waits at most `timeoutMilliseconds` for the lock of `lockPath` (the file is created when
    // absent and never removed); nullopt when it could not be taken in that time or the lock
    // file cannot be opened.
    static std::optional<FileLock> Acquire(std::string_view lockPath, long long timeoutMilliseconds);

    FileLock() = default;
    ~FileLock();
    FileLock(FileLock&& other) noexcept : handle_(other.handle_) { other.handle_ = kNoHandle; }
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

  private:
    static constexpr std::intptr_t kNoHandle = -1;
    void Release();
    std::intptr_t handle_ = kNoHandle;
};

}  // namespace pellmar
