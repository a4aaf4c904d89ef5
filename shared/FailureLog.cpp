/*
 * Builds a log as a value naming its target, then turns each failure into one line prefixed with
 * the local time. WriteLine serializes copies through the shared mutex, writing to standard error
 * or moving a full file aside before appending. A failure to write is dropped.
 */
#include "shared/FailureLog.h"

#include <cstdio>

#include "shared/Files.h"
#include "shared/LocalTime.h"

namespace pellmar {

FailureLog FailureLog::ToFile(std::string path, std::uint64_t limit) {
    FailureLog log;
    log.target_ = Target::kFile;
    log.path_ = std::move(path);
    log.limit_ = limit;
    return log;
}

FailureLog FailureLog::ToStandardError() {
    FailureLog log;
    log.target_ = Target::kStandardError;
    return log;
}

FailureLog FailureLog::ForUser(std::string_view program) {
    const std::string folder = UserFailureLogFolder();
    // When there is no folder or it cannot be created, the default log, which writes nothing, is
    // returned.
    if (folder.empty() || (!PathExists(folder) && !CreateOneDirectory(folder))) {
        return {};
    }
    return ToFile(JoinPath(folder, std::string(program) + ".log"));
}

void FailureLog::Write(std::string_view failure) const {
    if (target_ == Target::kNowhere) {
        return;
    }
    std::string line = DateTimeText(CurrentLocalTime());
    line.append(" ").append(failure).append("\n");
    WriteLine(line);
}

void FailureLog::Write(std::string_view operation, std::string_view reason) const {
    Write(std::string(operation) + ": " + std::string(reason));
}

void FailureLog::WriteSystemError(std::string_view operation, long long code) const {
    Write(operation, DescribeSystemError(code));
}

void FailureLog::WriteLine(const std::string& line) const {
    std::lock_guard<std::mutex> lock(*mutex_);
    if (target_ == Target::kStandardError) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        return;
    }
    // An empty or missing file is never moved, so a line longer than the limit still lands. With a
    // limit of 1048576 and a file of 1048500 bytes, a 100-byte line moves the file to ".old" and
    // starts a new one.
    const std::uint64_t size = FileSize(path_).value_or(0);
    if (size > 0 && size + line.size() > limit_) {
        RenameReplacing(path_, path_ + ".old");
    }
    if (std::optional<AppendFile> file = AppendFile::Open(path_)) {
        file->Append(line);
    }
}

}  // namespace pellmar
