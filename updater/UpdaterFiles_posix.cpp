// The updater's file operations on POSIX. Paths arrive as GBK text and are converted to UTF-8
// for the system; a path that does not convert is used as it stands.

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "shared/Codepage.h"
#include "updater/UpdaterFiles.h"

namespace pellmar {
namespace {

// Every system call in this file takes its path through here, so open, rename and unlink all see a
// path in the same form.
std::string SystemPath(std::string_view path) {
    if (std::optional<std::string> utf8 = AnsiToUtf8(path)) {
        return *std::move(utf8);
    }
    return std::string(path);
}

// write may take fewer bytes than asked, so the rest is offered again: 100000 bytes written as
// 65536 leave 34464 for the next call. On an error other than EINTR, whatever was already written
// stays in the file.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Reads up to `size` bytes, retrying after interruptions: the count, 0 at the end, -1 on error.
ssize_t ReadSome(int fd, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t count = ::read(fd, buffer, size);
        // Only a read interrupted by a signal loops; end of file (0) and other errors go straight
        // to the caller.
        if (count >= 0 || errno != EINTR) {
            return count;
        }
    }
}

class PosixInstallOperations final : public InstallOperations {
  public:
    bool RenameReplacing(const std::string& from, const std::string& to) override {
        // rename replaces `to` in one step as long as both paths share a file system, which the
        // same-directory rule of the interface gives.
        return ::rename(SystemPath(from).c_str(), SystemPath(to).c_str()) == 0;
    }

    bool CopyToNewFile(const std::string& from, const std::string& to) override {
        const std::string target = SystemPath(to);
        const int source = ::open(SystemPath(from).c_str(), O_RDONLY | O_CLOEXEC);
        if (source < 0) {
            return false;
        }
        struct stat info;
        // The copy keeps the source's permission bits, set-id and sticky bits included; if fstat
        // fails, 0755 keeps the copy executable.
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
            // A count of 0 is the end of the source, which is success; -1 is a read error.
            if (count <= 0) {
                copied = count == 0;
                break;
            }
            if (!WriteAll(copy, std::string_view(buffer, static_cast<std::size_t>(count)))) {
                copied = false;
                break;
            }
        }
        // fsync runs only when every byte was copied.
        copied = copied && ::fsync(copy) == 0;
        // close runs first so the descriptor is always released, and its failure counts too.
        copied = ::close(copy) == 0 && copied;
        ::close(source);
        if (!copied) {
            ::unlink(target.c_str());
        }
        return copied;
    }

    bool Remove(const std::string& path) override { return ::unlink(SystemPath(path).c_str()) == 0; }

    void Pause(int milliseconds) override {
        // For example, 1500 ms gives {1, 500000000}. nanosleep writes the time still left back
        // into `pause`, so after a signal only the rest is slept.
        timespec pause{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000};
        while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
    }
};

}  // namespace

// The result of close is ignored here; only Close() reports whether the content reached the disk.
DownloadFile::~DownloadFile() {
    if (handle_ != kNoHandle) {
        ::close(static_cast<int>(handle_));
    }
}

// The source is left without a descriptor, so only one object ever closes it.
DownloadFile::DownloadFile(DownloadFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)) {}

DownloadFile& DownloadFile::operator=(DownloadFile&& other) noexcept {
    if (this != &other) {
        // The old descriptor moves into `closing` and is closed when that local is destroyed,
        // after the new one has been taken.
        DownloadFile closing(std::move(*this));
        handle_ = std::exchange(other.handle_, kNoHandle);
    }
    return *this;
}

std::optional<DownloadFile> DownloadFile::Open(std::string_view path, bool keepContent) {
    // O_APPEND puts every write at the current end of the file. Mode 0666 is reduced by the
    // process umask.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (keepContent ? O_APPEND : O_TRUNC);
    const int fd = ::open(SystemPath(path).c_str(), flags, 0666);
    if (fd < 0) {
        return std::nullopt;
    }
    DownloadFile file;
    file.handle_ = fd;
    return file;
}

bool DownloadFile::Write(std::string_view bytes) {
    // A closed object fails every write without touching the file.
    return IsOpen() && WriteAll(static_cast<int>(handle_), bytes);
}

bool DownloadFile::Close() {
    if (!IsOpen()) {
        return false;
    }
    // The handle is cleared first, so even a failed Close leaves the object closed and the
    // destructor does not close the descriptor again.
    const int fd = static_cast<int>(std::exchange(handle_, kNoHandle));
    const bool flushed = ::fsync(fd) == 0;
    return ::close(fd) == 0 && flushed;
}

bool ReadFileInPieces(std::string_view path, const std::function<void(std::string_view)>& piece) {
    const int fd = ::open(SystemPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char buffer[65536];
    ssize_t count;
    // `piece` is only called with pieces that are not empty.
    while ((count = ReadSome(fd, buffer, sizeof buffer)) > 0) {
        piece(std::string_view(buffer, static_cast<std::size_t>(count)));
    }
    ::close(fd);
    // After a read error the result is false, but pieces already handed to `piece` stay handed.
    return count == 0;
}

InstallOperations& SystemInstallOperations() {
    // A single function-local static, built on the first call and shared by every caller.
    static PosixInstallOperations operations;
    return operations;
}

}  // namespace pellmar
