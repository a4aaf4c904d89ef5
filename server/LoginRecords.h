#pragma once
// Login records: one text file per catalogued application in the login-record directory, one
// line per answered query ("YYYY-MM-DD hh:mm:ss", three spaces, the client's "a.b.c.d:port",
// CR LF). Files are opened once and kept open until the program ends.

#include <string>
#include <string_view>
#include <vector>

#include "shared/Files.h"
#include "shared/LocalTime.h"

namespace pellmar {

// Form 0: YYYYMMDDhhmmss (year without leading zeros, the rest padded to two digits);
// 1: YYYYMMDD; 2: hhmmss; 3: YYYYMMDD-hhmmss; 4: YYYY-MM-DD hh:mm:ss; any other form: "".
std::string TimeText(const LocalDateTime& time, int form = 0);

// The line written for one answered query, without the line end.
std::string LoginRecordLine(const LocalDateTime& time, std::string_view client);

// True when `name` can name a login-record file that lies inside the directory on every
// platform: no path separator ("\" or "/"), no ":", none of < > " | ? *, no control byte, not
// made of dots only, and not a device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, also with an
// extension). The empty name is allowed (its file is ".txt"). Double-byte characters are
// skipped whole, so a GBK trail byte never counts as a separator.
bool IsSafeLoginRecordName(std::string_view name);

// The open login-record files of the server, addressed by handles: a handle is a positive
// number; 0 means "no file". Call only from the thread that owns the server engine.
class LoginRecordFiles {
  public:
    // `directory` ends with a path separator.
    explicit LoginRecordFiles(std::string directory) : directory_(std::move(directory)) {}

    const std::string& Directory() const { return directory_; }

    // The file path of `name`, or the empty text when the name is not safe.
    std::string PathOf(std::string_view name) const;

    // Opens the file of `name` for appending (created when absent, content kept, shared for
    // reading and writing); its handle, or 0 when the name is not safe or opening failed. The
    // same name opened twice gives two handles that both append at the file's end.
    int OpenLoginRecordFile(std::string_view name);

    // Appends `line` and CR LF to the file of `handle`; false for a handle not greater than 0,
    // an unknown handle, or a failed write.
    bool WriteLoginRecord(int handle, std::string_view line);

  private:
    std::string directory_;
    std::vector<AppendFile> files_;  // handle n is files_[n - 1]
};

}  // namespace pellmar
