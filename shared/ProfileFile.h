#pragma once
// The profile (INI) file of the programs, one portable implementation on every platform.
//
// Layout: GBK text, CR LF lines, "[section]" header lines and "key=value" lines. Matching follows
// the Windows profile functions (GetPrivateProfileStringA / WritePrivateProfileStringA):
// section and key names compare without regard to ASCII letter case and without the blanks
// around them; blanks around a stored value are dropped; a value enclosed in a pair of equal
// quotes (" or ') loses them; the first matching section and key win. Reading gives at most
// kProfileReadLimit bytes of a value. Writing keeps every other line of the file as it stands
// and replaces the file atomically (a new file renamed over the old one), so a crash or a full
// disk never leaves a half-written or empty file.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pellmar {

// A value is read into a buffer of 10240 bytes: at most 10239 bytes of it come back.
inline constexpr std::size_t kProfileReadLimit = 10239;

// The section every configuration item of the programs lives in.
inline constexpr char kConfigSection[] = "配置";

// Whether two section or key names name the same thing in a profile file: compared without the
// blanks around them and without regard to ASCII letter case (double-byte characters whole).
bool SameProfileName(std::string_view a, std::string_view b);

// The key WriteConfigItem stores for `key`: the text between the first "框" and the next "_"
// after it when that text is not empty (a control name such as 编辑框端口号_1 stores 端口号),
// otherwise `key` itself.
std::string StoredConfigKey(std::string_view key);

// Whether the profile text `content` holds a header line of `section`.
bool HasProfileSection(std::string_view content, std::string_view section);

// The value of `key` in `section` of the profile text `content`, as GetPrivateProfileStringA
// gives it (blanks and surrounding quotes dropped, cut to kProfileReadLimit bytes without
// splitting a double-byte character); nullopt when the section or the key is absent.
std::optional<std::string> FindProfileValue(std::string_view content, std::string_view section,
                                            std::string_view key);

// `content` with `key` in `section` set to `value`, as WritePrivateProfileStringA writes it:
// an existing key keeps its spelling and its line gets the new value; a missing key is added
// after the last line of the section's entries; a missing section is added at the end of the
// text. Leading blanks of the value are dropped (trailing ones stay in the file; reading drops
// them). nullopt when the section or key name is empty
// after trimming (nothing to write).
std::optional<std::string> SetProfileValue(std::string_view content, std::string_view section,
                                           std::string_view key, std::string_view value);

// The value stored in the file; the empty text for a missing file, section or key.
std::string ReadProfileValue(std::string_view file, std::string_view section, std::string_view key);

// Stores the value in the file, creating the file, the section and the key as needed. The file
// is replaced atomically. True on success.
bool WriteProfileValue(std::string_view file, std::string_view section, std::string_view key,
                       std::string_view value);

// How long a profile lock is waited for. Holders keep it for the few milliseconds of one change.
inline constexpr long long kProfileLockTimeoutMilliseconds = 10000;

// The lock file of a profile file: its path with ".lock" appended.
std::string ProfileLockPath(std::string_view profilePath);

// Holds the advisory lock of a profile file while it lives, so that a read-modify-write of the
// file by this program never interleaves with one by another program (the server's window or
// headless engine and pellmar-tool's administration commands take it alike). WriteProfileValue
// takes it for each write; a caller that reads items, decides and writes takes it around the
// whole. Nested locks of one file on one thread share the outermost lock, so a locked caller
// may call WriteProfileValue. Held() is false when the lock could not be taken within
// kProfileLockTimeoutMilliseconds; the caller then goes on without the exclusion or gives up.
class ProfileLock {
  public:
    explicit ProfileLock(std::string_view profilePath);
    ~ProfileLock();
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;

    bool Held() const { return held_; }

  private:
    std::string lockPath_;
    bool held_ = false;
};

// Reads one configuration item of the profile file `file`.
//  - Leading bytes up to 32 are ignored at the start of the file name, the section and the key;
//    when one of them is then empty the value is empty and the file is not touched.
//  - When the stored value is empty and a default is given, the default comes back unchanged.
//  - Otherwise each line-break substitute becomes CR LF, then (when given) each space
//    substitute becomes a space.
std::string ReadConfigItem(std::string_view key, std::string_view file,
                           std::string_view section = kConfigSection,
                           std::optional<std::string_view> defaultValue = std::nullopt,
                           std::optional<std::string_view> lineBreakSubstitute = std::nullopt,
                           std::optional<std::string_view> spaceSubstitute = std::nullopt);

// Writes one configuration item into the profile file `file`; the result is the success of the
// write (false for an empty file name).
//  - lineBreakSubstitute: nullopt means "※".
//  - The key stored is StoredConfigKey(key).
//  - Each CR LF of the value becomes the line-break substitute, then (when given) each space
//    becomes the space substitute.
bool WriteConfigItem(std::string_view key, std::string_view value, std::string_view file,
                     std::string_view section = kConfigSection,
                     std::optional<std::string_view> lineBreakSubstitute = std::nullopt,
                     std::optional<std::string_view> spaceSubstitute = std::nullopt);

}  // namespace pellmar
