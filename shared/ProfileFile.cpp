#include "shared/ProfileFile.h"

#include <map>
#include <vector>

#include "shared/Files.h"
#include "shared/Text.h"

namespace pellmar {
namespace {

// The blanks the profile functions drop around names and values: the ASCII white space, and
// ^Z, which old DOS editors left at the end of files.
bool IsBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r') || c == '\x1a';
}

std::string_view TrimBlanks(std::string_view text) {
    return TrimWhere(text, IsBlank);
}

std::string_view TrimLeadingBlanks(std::string_view text) {
    return TrimLeadingWhere(text, IsBlank);
}

// Names compare without regard to ASCII letter case. A double-byte character is compared whole,
// so its trail byte is never folded as if it were a letter. The names are trimmed already.
bool SameName(std::string_view a, std::string_view b) {
    return EqualsIgnoringAsciiCase(a, b);
}

// One line of the file. `text` excludes the line end; `end` is the offset just past the line
// end (or the end of the content for the last line).
struct Line {
    std::size_t start = 0;
    std::size_t textEnd = 0;
    std::size_t end = 0;
};

enum class LineKind { kBlank, kSection, kEntry };

struct ParsedLine {
    LineKind kind = LineKind::kBlank;
    std::string_view name;   // section name (as written) or entry name (trimmed)
    bool hasValue = false;   // the entry holds "="
    std::string_view value;  // entry value, trimmed
};

std::vector<Line> SplitLines(std::string_view content) {
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t newline = content.find('\n', start);
        Line line;
        line.start = start;
        if (newline == std::string_view::npos) {
            line.textEnd = line.end = content.size();
        } else {
            line.textEnd = newline;
            line.end = newline + 1;
        }
        lines.push_back(line);
        start = line.end;
    }
    return lines;
}

ParsedLine ParseLine(std::string_view text) {
    ParsedLine parsed;
    std::string_view trimmed = TrimBlanks(text);
    if (trimmed.empty()) {
        return parsed;
    }
    if (trimmed.front() == '[') {
        std::size_t close = trimmed.rfind(']');
        if (close != std::string_view::npos && close > 0) {
            parsed.kind = LineKind::kSection;
            parsed.name = trimmed.substr(1, close - 1);
            return parsed;
        }
        // Without "]" the line is an ordinary entry.
    }
    parsed.kind = LineKind::kEntry;
    std::size_t equals = trimmed.find('=');
    if (equals == std::string_view::npos) {
        parsed.name = trimmed;
        return parsed;
    }
    parsed.name = TrimBlanks(trimmed.substr(0, equals));
    parsed.hasValue = true;
    parsed.value = TrimLeadingBlanks(trimmed.substr(equals + 1));
    return parsed;
}

// A value enclosed in a pair of equal quotes loses them.
std::string_view WithoutQuotes(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// At most kProfileReadLimit bytes, never ending inside a double-byte character.
std::string_view CutToReadLimit(std::string_view value) {
    if (value.size() <= kProfileReadLimit) {
        return value;
    }
    std::size_t end = 0;
    while (end < value.size()) {
        std::size_t length = CharLengthAt(value, end);
        if (end + length > kProfileReadLimit) {
            break;
        }
        end += length;
    }
    return value.substr(0, end);
}

// The profile locks this thread holds, by lock path: the outermost FileLock and the nesting
// depth. Per thread, because two threads must exclude each other like two programs.
struct HeldProfileLock {
    std::optional<FileLock> lock;
    int depth = 0;
};
thread_local std::map<std::string, HeldProfileLock, std::less<>> heldProfileLocks;

bool IsLowByte(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

// Leading bytes up to 32 dropped, as the configuration routines do for the file name, the section
// and the key.
std::string_view SkipLowBytes(std::string_view text) {
    return TrimLeadingWhere(text, IsLowByte);
}

}  // namespace

bool SameProfileName(std::string_view a, std::string_view b) {
    return SameName(TrimBlanks(a), TrimBlanks(b));
}

std::string StoredConfigKey(std::string_view key) {
    std::string storedKey = TextBetween(key, "框", "_");
    if (storedKey.empty()) {
        storedKey.assign(key);
    }
    return storedKey;
}

bool HasProfileSection(std::string_view content, std::string_view section) {
    section = TrimBlanks(section);
    for (const Line& line : SplitLines(content)) {
        ParsedLine parsed = ParseLine(content.substr(line.start, line.textEnd - line.start));
        if (parsed.kind == LineKind::kSection && SameName(parsed.name, section)) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> FindProfileValue(std::string_view content, std::string_view section,
                                            std::string_view key) {
    section = TrimBlanks(section);
    key = TrimBlanks(key);
    // Entries before the first header belong to the section without a name.
    bool inSection = section.empty();
    for (const Line& line : SplitLines(content)) {
        ParsedLine parsed = ParseLine(content.substr(line.start, line.textEnd - line.start));
        if (parsed.kind == LineKind::kSection) {
            if (inSection) {
                // Only the first section of the name counts.
                return std::nullopt;
            }
            inSection = SameName(parsed.name, section);
        } else if (inSection && parsed.kind == LineKind::kEntry && SameName(parsed.name, key)) {
            if (!parsed.hasValue) {
                return std::string();
            }
            return std::string(CutToReadLimit(WithoutQuotes(parsed.value)));
        }
    }
    return std::nullopt;
}

std::optional<std::string> SetProfileValue(std::string_view content, std::string_view section,
                                           std::string_view key, std::string_view value) {
    std::string_view sectionName = TrimBlanks(section);
    std::string_view keyName = TrimBlanks(key);
    if (sectionName.empty() || keyName.empty()) {
        return std::nullopt;
    }
    // A new key is written as given without its leading blanks, as the system does; its
    // trailing blanks are harmless because entry names are trimmed when read. A new section is
    // written trimmed: a header's name is read as written, so "[name ]" would never match the
    // trimmed name that every lookup compares, and each write would add another header.
    std::string_view newSectionName = sectionName;
    std::string_view newKeyName = TrimLeadingBlanks(key);
    value = TrimLeadingBlanks(value);

    const std::vector<Line> lines = SplitLines(content);
    bool inSection = false;
    std::optional<std::size_t> sectionLine;  // index of the first matching header
    std::size_t lastEntryLine = 0;           // last header or entry line of that section
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        ParsedLine parsed = ParseLine(content.substr(line.start, line.textEnd - line.start));
        if (parsed.kind == LineKind::kSection) {
            if (inSection) {
                break;
            }
            if (SameName(parsed.name, sectionName)) {
                inSection = true;
                sectionLine = i;
                lastEntryLine = i;
            }
            continue;
        }
        if (!inSection || parsed.kind != LineKind::kEntry) {
            continue;
        }
        lastEntryLine = i;
        if (SameName(parsed.name, keyName)) {
            // The key keeps its spelling; the line keeps its line end.
            std::string replaced(content.substr(0, line.start));
            replaced.append(parsed.name);
            replaced += '=';
            replaced.append(value);
            std::size_t lineEnd = line.textEnd;
            if (lineEnd > line.start && content[lineEnd - 1] == '\r') {
                --lineEnd;
            }
            replaced.append(content.substr(lineEnd));
            return replaced;
        }
    }

    std::string entry(newKeyName);
    entry += '=';
    entry.append(value);
    entry += "\r\n";
    if (!sectionLine) {
        std::string appended(content);
        if (!appended.empty() && appended.back() != '\n') {
            appended += "\r\n";
        }
        appended += '[';
        appended.append(newSectionName);
        appended += "]\r\n";
        appended += entry;
        return appended;
    }
    const Line& after = lines[lastEntryLine];
    std::string inserted(content.substr(0, after.end));
    if (after.end == after.textEnd) {
        // The last line of the file had no line end.
        inserted += "\r\n";
    }
    inserted += entry;
    inserted.append(content.substr(after.end));
    return inserted;
}

std::string ProfileLockPath(std::string_view profilePath) {
    return std::string(profilePath) + ".lock";
}

ProfileLock::ProfileLock(std::string_view profilePath) : lockPath_(ProfileLockPath(profilePath)) {
    HeldProfileLock& held = heldProfileLocks[lockPath_];
    if (held.depth == 0) {
        held.lock = FileLock::Acquire(lockPath_, kProfileLockTimeoutMilliseconds);
    }
    ++held.depth;
    held_ = held.lock.has_value();
}

ProfileLock::~ProfileLock() {
    auto found = heldProfileLocks.find(lockPath_);
    if (found != heldProfileLocks.end() && --found->second.depth == 0) {
        heldProfileLocks.erase(found);
    }
}

std::string ReadProfileValue(std::string_view file, std::string_view section, std::string_view key) {
    std::optional<std::string> content = ReadWholeFile(file);
    if (!content) {
        return {};
    }
    return FindProfileValue(*content, section, key).value_or(std::string());
}

bool WriteProfileValue(std::string_view file, std::string_view section, std::string_view key,
                       std::string_view value) {
    ProfileLock lock(file);
    std::string content = ReadWholeFile(file).value_or(std::string());
    std::optional<std::string> updated = SetProfileValue(content, section, key, value);
    if (!updated) {
        return false;
    }
    if (*updated == content && !content.empty()) {
        return true;  // nothing changes: the file is left alone
    }
    return ReplaceFileContent(file, *updated);
}

std::string ReadConfigItem(std::string_view key, std::string_view file, std::string_view section,
                           std::optional<std::string_view> defaultValue,
                           std::optional<std::string_view> lineBreakSubstitute,
                           std::optional<std::string_view> spaceSubstitute) {
    std::string_view path = SkipLowBytes(file);
    section = SkipLowBytes(section);
    key = SkipLowBytes(key);
    std::string value;
    if (!path.empty() && !section.empty() && !key.empty()) {
        value = ReadProfileValue(path, section, key);
    }
    if (value.empty() && defaultValue) {
        return std::string(*defaultValue);
    }
    std::string_view lineBreak = lineBreakSubstitute.value_or(LineBreakSubstitute());
    if (!lineBreak.empty()) {
        value = ReplaceText(value, lineBreak, "\r\n");
    }
    if (spaceSubstitute && !spaceSubstitute->empty()) {
        value = ReplaceText(value, *spaceSubstitute, " ");
    }
    return value;
}

bool WriteConfigItem(std::string_view key, std::string_view value, std::string_view file,
                     std::string_view section, std::optional<std::string_view> lineBreakSubstitute,
                     std::optional<std::string_view> spaceSubstitute) {
    if (file.empty()) {
        return false;
    }
    const std::string storedKey = StoredConfigKey(key);
    std::string storedValue = ReplaceText(value, "\r\n", lineBreakSubstitute.value_or(LineBreakSubstitute()));
    if (spaceSubstitute) {
        storedValue = ReplaceText(storedValue, " ", *spaceSubstitute);
    }
    return WriteProfileValue(file, section, storedKey, storedValue);
}

}  // namespace pellmar
