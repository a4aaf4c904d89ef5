// The profile file's writer and reader: a value written under a key the file can hold reads back
// as the reader's rules give it (blanks and one pair of surrounding quotes dropped, cut to the
// read limit), and the write leaves another key's value alone. Once in memory on a fuzzed file
// text, once through a real file.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "shared/ProfileFile.h"
#include "shared/Text.h"
#include "tools/fuzz/FuzzInput.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r') || c == '\x1a';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// What the reader gives back for a value written as `value`.
std::string Expected(std::string_view value) {
    value = Trim(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    std::size_t end = 0;
    while (end < value.size()) {
        std::size_t length = pellmar::CharLengthAt(value, end);
        if (end + length > pellmar::kProfileReadLimit) {
            break;
        }
        end += length;
    }
    return std::string(value.substr(0, end));
}

// A section name the file can hold on a header line of its own.
bool HoldableSection(std::string_view name) {
    return !Trim(name).empty() && name.find('\n') == std::string_view::npos;
}

// A key the file can hold: one line, no "=", and not read as a section header.
bool HoldableKey(std::string_view key) {
    std::string_view trimmed = Trim(key);
    return !trimmed.empty() && key.find('\n') == std::string_view::npos &&
           key.find('=') == std::string_view::npos && trimmed.front() != '[';
}

// One file in a directory made once per process (removed when the process ends normally); each
// input writes it afresh.
struct ProfileDirectory {
    std::string directory;
    std::string file;

    ProfileDirectory() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pellmar-fuzz-profile-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        directory = pattern;
        file = pattern + "/profile.ini";
    }
    ~ProfileDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
};

const std::string& ProfilePath() {
    static const ProfileDirectory profile;
    return profile.file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parts = pellmar::fuzz::SplitInput(data, size, 6);
    std::string_view content = parts[0];
    std::string_view section = parts[1];
    std::string_view key = parts[2];
    std::string_view value = parts[3];
    std::string_view otherKey = parts[4];
    std::string_view otherValue = parts[5];
    if (!HoldableSection(section) || !HoldableKey(key) || value.find('\n') != std::string_view::npos) {
        // The writer refuses empty names; whatever it does with the rest must not crash.
        (void)pellmar::SetProfileValue(content, section, key, value);
        return 0;
    }

    std::optional<std::string> written = pellmar::SetProfileValue(content, section, key, value);
    if (!written || pellmar::FindProfileValue(*written, section, key) != Expected(value) ||
        !pellmar::HasProfileSection(*written, section)) {
        std::abort();
    }

    // A second key in the same section: both values stand after both writes.
    bool twoKeys = HoldableKey(otherKey) && otherValue.find('\n') == std::string_view::npos &&
                   !pellmar::SameProfileName(key, otherKey);
    if (twoKeys) {
        std::optional<std::string> both = pellmar::SetProfileValue(*written, section, otherKey, otherValue);
        if (!both || pellmar::FindProfileValue(*both, section, key) != Expected(value) ||
            pellmar::FindProfileValue(*both, section, otherKey) != Expected(otherValue)) {
            std::abort();
        }
    }

    // The same through a file that starts out missing.
    const std::string& path = ProfilePath();
    std::filesystem::remove(path);
    if (!pellmar::WriteProfileValue(path, section, key, value) ||
        pellmar::ReadProfileValue(path, section, key) != Expected(value)) {
        std::abort();
    }
    if (twoKeys && (!pellmar::WriteProfileValue(path, section, otherKey, otherValue) ||
                    pellmar::ReadProfileValue(path, section, key) != Expected(value) ||
                    pellmar::ReadProfileValue(path, section, otherKey) != Expected(otherValue))) {
        std::abort();
    }
    return 0;
}
