// Files on POSIX. Paths are file-system names and reach the system as they stand; GBK names are
// converted by FileSystemName before they are joined into a path.

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shared/Codepage.h"
#include "shared/Files.h"
#include "shared/FilesPlatform.h"

namespace pellmar {
namespace {

// The path reaches the system unchanged here, while the Windows counterpart converts it to UTF-16.
// Shared code can therefore pass every path through SystemPath on both platforms.
std::string SystemPath(std::string_view path) {
    return std::string(path);
}

// Records the failure of `function` with the current errno.
void RecordErrno(const char* function) {
    // errno is copied before any other call can overwrite it, so the recorded code and its text
    // describe the failed call.
    const int code = errno;
    RecordFileFailure(function, code, std::strerror(code));
}

// Writes every byte, retrying after interruptions and short writes; `written` counts what went
// out before a failure.
bool WriteAll(int fd, std::string_view bytes, std::size_t* written = nullptr) {
    while (!bytes.empty()) {
        // A write may accept fewer bytes than asked. For example, 10 bytes taken as 6 leaves 4 for
        // the next pass of the loop.
        ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0) {
            // An interrupted write sent nothing, so the same bytes are tried again.
            if (errno == EINTR) {
                continue;
            }
            RecordErrno("write");
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
        // The count is added to, not set, so the caller must start it at zero, as Append does.
        if (written) {
            *written += static_cast<std::size_t>(count);
        }
    }
    return true;
}

// Makes a rename in the directory of `path` durable. Best effort: some file systems cannot sync
// a directory, and the new content is in place either way.
void SyncDirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // For example, "/var/log/a.txt" gives "/var/log", "/a" gives "/", and "a" gives ".".
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    // O_DIRECTORY makes the open fail on anything but a directory. A failed open skips the sync
    // without recording anything.
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

std::string FileSystemName(std::string_view name) {
    // A name that converts is used in UTF-8; otherwise its bytes are kept as they are.
    if (std::optional<std::string> utf8 = GbkToUtf8(name)) {
        return *std::move(utf8);
    }
    return std::string(name);
}

std::string ExecutablePath() {
    char buffer[PATH_MAX];
    // readlink adds no terminating NUL, so the returned length bounds the string. A link that
    // cannot be read gives an empty path.
    ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0) {
        return {};
    }
    return std::string(buffer, static_cast<std::size_t>(length));
}

std::string ExecutableDirectory() {
    std::string path = ExecutablePath();
    // For example, "/usr/bin/tool" gives "/usr/bin", "/tool" gives "/", and a bare "tool" gives
    // ".".
    std::size_t slash = path.rfind(kPathSeparator);
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string LocalAppDataDirectory() {
    // Only absolute values are used: a relative XDG_DATA_HOME falls through to HOME, and an empty
    // result means neither was usable.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
        return WithoutTrailingSeparator(data);
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return JoinPath(WithoutTrailingSeparator(home), ".local/share");
    }
    return {};
}

bool PathExists(std::string_view path) {
    struct stat info;
    // The trailing separator is cut so that "dir/" is asked about as "dir". stat follows links.
    return ::stat(SystemPath(WithoutTrailingSeparator(path)).c_str(), &info) == 0;
}

bool IsDirectory(std::string_view path) {
    struct stat info;
    return ::stat(SystemPath(WithoutTrailingSeparator(path)).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool CreateOneDirectory(std::string_view path) {
    // 0777 is narrowed by the process umask. Only the last component is made, so this fails when
    // the parent is missing or the name already exists.
    return ::mkdir(SystemPath(WithoutTrailingSeparator(path)).c_str(), 0777) == 0;
}

std::optional<std::uint64_t> FileSize(std::string_view path) {
    struct stat info;
    // A directory or any other non-regular file gives no size.
    if (::stat(SystemPath(path).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(info.st_size);
}

std::optional<std::string> ReadWholeFile(std::string_view path) {
    int fd = ::open(SystemPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        // Reads 64 KiB at a time until read reports the end with 0. An interrupted read is simply
        // repeated.
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (count == 0) {
            break;
        }
        content.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return content;
}

bool ReplaceFileContent(std::string_view path, std::string_view bytes) {
    const std::string target = SystemPath(path);
    // The temporary sits beside the target, so the rename stays on one file system and readers see
    // either the old or the new content, never a mix.
    const std::string temporary = target + ".new";
    // O_TRUNC overwrites a ".new" left by an earlier failed attempt.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        RecordErrno("open");
        return false;
    }
    bool written = WriteAll(fd, bytes);
    // The content is on disk before the name points at it.
    if (written && ::fsync(fd) != 0) {
        RecordErrno("fsync");
        written = false;
    }
    // close always runs, but its failure is recorded only when nothing failed earlier, so the
    // first error stays the recorded one.
    if (::close(fd) != 0 && written) {
        RecordErrno("close");
        written = false;
    }
    if (written && ::rename(temporary.c_str(), target.c_str()) != 0) {
        RecordErrno("rename");
        written = false;
    }
    // On any failure the temporary is removed and the target keeps its old content.
    if (!written) {
        ::unlink(temporary.c_str());
        return false;
    }
    // Makes the rename itself durable.
    SyncDirectoryOf(target);
    return true;
}

bool WriteNewFile(std::string_view path, std::string_view bytes, NewFileAccess access) {
    const std::string target = SystemPath(path);
    // kOwnerOnly gives 0600; any other access gives 0777 less the umask.
    const mode_t mode = access == NewFileAccess::kOwnerOnly ? 0600 : 0777;
    // O_EXCL fails when the name already exists, so an existing file is never overwritten.
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        return false;
    }
    bool written = WriteAll(fd, bytes);
    // close runs even after a failed write, so the descriptor is always released.
    written = ::close(fd) == 0 && written;
    // A partly written file is removed rather than left behind.
    if (!written) {
        ::unlink(target.c_str());
    }
    return written;
}

bool RemoveFile(std::string_view path) {
    return ::unlink(SystemPath(path).c_str()) == 0;
}

namespace platform {

void CloseFileHandle(std::intptr_t handle) {
    ::close(static_cast<int>(handle));
}

}  // namespace platform

std::optional<AppendFile> AppendFile::Open(std::string_view path) {
    // O_APPEND puts each write at the current end; the file is created when missing. Open failures
    // are not recorded here.
    int fd = ::open(SystemPath(path).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) {
        return std::nullopt;
    }
    AppendFile file;
    file.handle_ = fd;
    return file;
}

bool AppendFile::Append(std::string_view bytes) {
    if (handle_ == kNoHandle) {
        return false;
    }
    const int fd = static_cast<int>(handle_);
    std::size_t written = 0;
    if (WriteAll(fd, bytes, &written)) {
        return true;
    }
    // A piece left at the end would glue itself to the next write once there is room again.
    struct stat info;
    // Cuts off the part of a failed record that did reach the file. For example, a size of 1000
    // after 300 of 500 bytes went out is truncated to 700. The size check keeps the new length
    // from going below zero.
    if (written > 0 && ::fstat(fd, &info) == 0 && static_cast<std::uint64_t>(info.st_size) >= written) {
        const int saved = errno;
        if (::ftruncate(fd, info.st_size - static_cast<off_t>(written)) != 0) {
            RecordErrno("ftruncate");
        }
        // Restores the errno of the failed write, so the caller does not see the one left by fstat
        // or ftruncate.
        errno = saved;
    }
    return false;
}

std::optional<AppendFile> AppendFile::OpenExclusive(std::string_view path, std::uint64_t keepBytes) {
    // No link is followed: the file is always the one of this name.
    int fd = ::open(SystemPath(path).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        RecordErrno("open");
        return std::nullopt;
    }
    // Another writer, or a reader about to install the file, holds it: nothing is changed.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        RecordErrno("flock");
        ::close(fd);
        return std::nullopt;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        RecordErrno("fstat");
        ::close(fd);
        return std::nullopt;
    }
    // For example, keepBytes 500 on a 400-byte file is refused, because there is nothing to
    // truncate back to.
    if (static_cast<std::uint64_t>(info.st_size) < keepBytes) {
        RecordFileFailure("fstat", 0, "the file is shorter than the bytes to keep");
        ::close(fd);
        return std::nullopt;
    }
    // Appends land at the end, which is now exactly the offset asked for.
    if (static_cast<std::uint64_t>(info.st_size) != keepBytes &&
        ::ftruncate(fd, static_cast<off_t>(keepBytes)) != 0) {
        RecordErrno("ftruncate");
        ::close(fd);
        return std::nullopt;
    }
    AppendFile file;
    file.handle_ = fd;
    return file;
}

bool AppendFile::FlushAndClose() {
    if (handle_ == kNoHandle) {
        return false;
    }
    const int fd = static_cast<int>(handle_);
    // The handle is cleared first, so later calls return false and no path closes the descriptor
    // twice.
    handle_ = kNoHandle;
    const bool flushed = ::fsync(fd) == 0;
    if (!flushed) {
        RecordErrno("fsync");
    }
    const bool closed = ::close(fd) == 0;
    if (!closed) {
        RecordErrno("close");
    }
    // Both fsync and close are attempted, and both must succeed.
    return closed && flushed;
}

namespace {

// Reads up to `size` bytes, retrying after interruptions: the count, 0 at the end, -1 on error.
ssize_t ReadSome(int fd, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t count = ::read(fd, buffer, size);
        // Returns either the count or -1 for any error other than an interruption.
        if (count >= 0 || errno != EINTR) {
            return count;
        }
    }
}

}  // namespace

std::optional<HeldFile> HeldFile::Open(std::string_view path) {
    // O_NOFOLLOW refuses a symbolic link in the last component of the name.
    const int fd = ::open(SystemPath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        RecordErrno("open");
        return std::nullopt;
    }
    // A writer of this file layer holds it exclusively while it writes.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        RecordErrno("flock");
        ::close(fd);
        return std::nullopt;
    }
    HeldFile file;
    file.handle_ = fd;
    // The name is kept so that RenameOver can check it and move it.
    file.path_ = std::string(path);
    return file;
}

bool HeldFile::ReadInPieces(const std::function<void(std::string_view)>& piece) {
    if (handle_ == kNoHandle) {
        return false;
    }
    const int fd = static_cast<int>(handle_);
    char buffer[65536];
    // pread with an explicit offset starting at 0 reads the whole file on every call, whatever the
    // descriptor's position.
    for (off_t offset = 0;;) {
        const ssize_t count = ::pread(fd, buffer, sizeof buffer, offset);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            RecordErrno("pread");
            return false;
        }
        if (count == 0) {
            return true;
        }
        piece(std::string_view(buffer, static_cast<std::size_t>(count)));
        offset += count;
    }
}

bool HeldFile::RenameOver(std::string_view to) {
    if (handle_ == kNoHandle) {
        return false;
    }
    // The name must still lead to the very file that was read.
    struct stat opened;
    struct stat named;
    // Device and inode must match. lstat is used so that a link put in place of the name does not
    // count as the same file.
    if (::fstat(static_cast<int>(handle_), &opened) != 0 || ::lstat(path_.c_str(), &named) != 0 ||
        opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
        RecordFileFailure("rename", ENOENT, "the name no longer leads to the file that was read");
        return false;
    }
    if (::rename(path_.c_str(), SystemPath(to).c_str()) != 0) {
        RecordErrno("rename");
        return false;
    }
    // Syncs the directory of the new name, where the rename took effect.
    SyncDirectoryOf(std::string(to));
    return true;
}

bool RenameReplacing(std::string_view from, std::string_view to) {
    // Replaces any existing target in one step within a file system. Unlike RenameOver, this does
    // not sync the directory.
    return ::rename(SystemPath(from).c_str(), SystemPath(to).c_str()) == 0;
}

bool CopyToNewFile(std::string_view from, std::string_view to) {
    const std::string target = SystemPath(to);
    const int source = ::open(SystemPath(from).c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        return false;
    }
    // The copy keeps the permissions of its source, so a program stays executable.
    struct stat info;
    // Keeps the permission, setuid, setgid and sticky bits, still narrowed by the umask. If fstat
    // fails, 0755 is used.
    const mode_t mode = ::fstat(source, &info) == 0 ? (info.st_mode & 07777) : 0755;
    ::unlink(target.c_str());
    const int copy = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (copy < 0) {
        ::close(source);
        return false;
    }
    bool copied = true;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ReadSome(source, buffer, sizeof buffer);
        if (count <= 0) {
            // A count of 0 is a clean end of file; -1 is a read error.
            copied = count == 0;
            break;
        }
        if (!WriteAll(copy, std::string_view(buffer, static_cast<std::size_t>(count)))) {
            copied = false;
            break;
        }
    }
    // The copy is synced only if everything so far succeeded.
    copied = copied && ::fsync(copy) == 0;
    // close always runs, and its failure also fails the copy.
    copied = ::close(copy) == 0 && copied;
    ::close(source);
    if (!copied) {
        ::unlink(target.c_str());
    }
    return copied;
}

bool ReadFileInPieces(std::string_view path, const std::function<void(std::string_view)>& piece) {
    const int fd = ::open(SystemPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char buffer[65536];
    ssize_t count;
    // The loop stops at the end of the file (0) or at an error (-1), and the return value tells
    // which.
    while ((count = ReadSome(fd, buffer, sizeof buffer)) > 0) {
        piece(std::string_view(buffer, static_cast<std::size_t>(count)));
    }
    ::close(fd);
    return count == 0;
}

std::optional<FileLock> FileLock::Acquire(std::string_view lockPath, long long timeoutMilliseconds) {
    // The lock file is created on first use and kept afterwards.
    int fd = ::open(SystemPath(lockPath).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror("open (lock file)");
        return std::nullopt;
    }
    FileLock lock;
    lock.handle_ = fd;
    // Polled rather than blocking, so that a holder that never lets go cannot stop the caller.
    for (long long waited = 0;; waited += 2) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return lock;
        }
        // EINTR is retried like a held lock. Any other error fails at once.
        if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= timeoutMilliseconds) {
            std::perror("flock");
            return std::nullopt;
        }
        ::poll(nullptr, 0, 2);
    }
}

}  // namespace pellmar
