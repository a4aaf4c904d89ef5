/*
 * Formats query times and login-record lines, checks that an application name may name a file
 * inside the login-record directory, and keeps the open files behind small integer handles.
 * OpenLoginRecordFile checks the name through PathOf, opens the file for appending and returns its
 * position in files_ plus one. WriteLoginRecord turns the handle back into that position and
 * appends the line with CR LF.
 */
#include "server/LoginRecords.h"

#include <cstdio>

#include "shared/Text.h"

namespace pellmar {
namespace {

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices on Windows, with any extension and with
// trailing spaces before it.
bool IsDeviceName(std::string_view name) {
    // Only the part before the first dot counts, so "nul.txt" is a device name. Trailing spaces
    // are dropped, so "com3 .log" leaves "COM3" after upper-casing.
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') {
        base.remove_suffix(1);
    }
    const std::string upper = UpperAsciiText(base);
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") {
        return true;
    }
    // The name must be exactly four characters with a digit from 1 to 9 last: "LPT1" matches, but
    // "COM0" and "COM10" do not.
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
           upper[3] <= '9';
}

}  // namespace

std::string TimeText(const LocalDateTime& time, int form) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d%02d%02d%02d%02d%02d", time.year, time.month, time.day, time.hour,
                  time.minute, time.second);
    const std::string full = buffer;
    // Forms 1 to 4 cut form 0 by character positions, which suit a four-digit year.
    const std::size_t dateLength = full.size() >= 6 ? full.size() - 6 : 0;
    switch (form) {
        case 0:
            return full;
        case 1:
            return full.substr(0, 8);
        case 2:
            return full.substr(dateLength);
        case 3:
            return full.substr(0, 8) + "-" + full.substr(dateLength);
        case 4:
            return full.substr(0, 4) + "-" + full.substr(4, 2) + "-" + full.substr(6, 2) + " " +
                   full.substr(8, 2) + ":" + full.substr(10, 2) + ":" + full.substr(12, 2);
        default:
            return {};
    }
}

std::string LoginRecordLine(const LocalDateTime& time, std::string_view client) {
    std::string line = TimeText(time, 4);
    line += "   ";
    line.append(client);
    return line;
}

bool IsSafeLoginRecordName(std::string_view name) {
    // onlyDots starts false for the empty name, so "" passes, as does any name holding a character
    // other than a dot.
    bool onlyDots = !name.empty();
    for (std::size_t i = 0; i < name.size();) {
        // A multi-byte character is stepped over whole, so none of its bytes is checked as a
        // separator or control byte.
        std::size_t length = CharLengthAt(name, i);
        if (length == 1) {
            unsigned char c = static_cast<unsigned char>(name[i]);
            if (c < 32 || c == 127) {
                return false;
            }
            switch (c) {
                case '\\':
                case '/':
                case ':':
                case '<':
                case '>':
                case '"':
                case '|':
                case '?':
                case '*':
                    return false;
                default:
                    break;
            }
            if (c != '.') {
                onlyDots = false;
            }
        } else {
            onlyDots = false;
        }
        i += length;
    }
    return !onlyDots && !IsDeviceName(name);
}

std::string LoginRecordFiles::PathOf(std::string_view name) const {
    if (!IsSafeLoginRecordName(name)) {
        return {};
    }
    // An unsafe name gives the empty path, which OpenLoginRecordFile turns into handle 0.
    return directory_ + FileSystemName(std::string(name) + ".txt");
}

int LoginRecordFiles::OpenLoginRecordFile(std::string_view name) {
    std::string path = PathOf(name);
    if (path.empty()) {
        return 0;
    }
    std::optional<AppendFile> file = AppendFile::Open(path);
    if (!file) {
        return 0;
    }
    files_.push_back(std::move(*file));
    // The handle is the new size, so files_[handle - 1] holds the file. files_ only grows, so a
    // handle stays valid for the life of the object.
    return static_cast<int>(files_.size());
}

bool LoginRecordFiles::WriteLoginRecord(int handle, std::string_view line) {
    // For example, with two files open, handles 1 and 2 are accepted; 0, -1 and 3 are refused.
    if (handle <= 0 || static_cast<std::size_t>(handle) > files_.size()) {
        return false;
    }
    std::string bytes(line);
    bytes += "\r\n";
    return files_[static_cast<std::size_t>(handle - 1)].Append(bytes);
}

}  // namespace pellmar
