/*
 * Checks a relative path taken from a package and splits it into parts, so it can be joined below
 * a root folder and compared. CheckPackagePath walks the bytes, keeping each GBK double-byte pair
 * whole so a trail byte never counts as a separator. It checks every part with CheckPart and, when
 * all pass, rebuilds the text with backslashes. PathBelow and SamePackagePath work on the checked
 * results.
 */
#include "updater/PackagePath.h"

#include <array>

#include "shared/Files.h"
#include "shared/Text.h"

namespace pellmar {
namespace {

// GBK's rule, whatever the machine's code page: the paths of a package are GBK text everywhere.
bool IsGbkLeadByte(unsigned char byte) {
    return byte >= 0x81 && byte <= 0xFE;
}

bool IsDeviceName(std::string_view part) {
    // The device is named by what stands before the first dot, trailing spaces ignored:
    // "NUL.txt", "com1 .log" and "CON" all open the device.
    std::string_view base = part.substr(0, part.find('.'));
    while (!base.empty() && base.back() == ' ') {
        base.remove_suffix(1);
    }
    const std::string upper = UpperAsciiText(base);
    // Each of these names is compared whole, after uppercasing and before the first dot, so
    // "con.txt" and "Nul" match.
    static constexpr std::array<std::string_view, 6> kNames = {"CON", "PRN",    "AUX",
                                                               "NUL", "CONIN$", "CONOUT$"};
    for (std::string_view name : kNames) {
        if (upper == name) {
            return true;
        }
    }
    // COM or LPT followed by exactly one digit: COM1 and lpt0 match, COM10 does not, being five
    // characters.
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '0' &&
           upper[3] <= '9';
}

// The tests run in order and the first match wins. first marks the path's first part, the only one
// tested against the reserved suffix.
PackagePathProblem CheckPart(std::string_view part, bool first) {
    if (part.empty()) {
        return PackagePathProblem::kEmpty;
    }
    if (part == "." || part == "..") {
        return PackagePathProblem::kDotPart;
    }
    for (std::size_t i = 0; i < part.size(); ++i) {
        const auto byte = static_cast<unsigned char>(part[i]);
        // A lead byte takes its trail byte along unchecked, so a trail byte equal to a separator
        // or a forbidden ASCII character inside a character is accepted.
        if (IsGbkLeadByte(byte)) {
            // A lead byte in last place means the name was cut inside a character.
            if (i + 1 >= part.size()) {
                return PackagePathProblem::kBrokenCharacter;
            }
            ++i;
            continue;
        }
        // A colon gets its own problem so the log can name drive letters and streams.
        if (byte == ':') {
            return PackagePathProblem::kColon;
        }
        // Control bytes below 0x20, DEL, and the characters Windows refuses in file names.
        if (byte < 0x20 || byte == 0x7F || byte == '<' || byte == '>' || byte == '"' || byte == '|' ||
            byte == '?' || byte == '*') {
            return PackagePathProblem::kForbiddenCharacter;
        }
    }
    if (part.back() == '.' || part.back() == ' ') {
        // A double-byte character never ends in 0x2E or 0x20 (its trail byte is 0x40 or above).
        return PackagePathProblem::kTrailingDotOrSpace;
    }
    if (IsDeviceName(part)) {
        return PackagePathProblem::kDeviceName;
    }
    if (first) {
        const std::string lower = LowerAsciiText(part);
        // Only the top-level part is tested, ignoring ASCII case: a top folder x.PELLMAR is
        // refused, a deeper one is not.
        if (lower.size() >= 8 && lower.ends_with(".pellmar")) {
            return PackagePathProblem::kReserved;
        }
    }
    return PackagePathProblem::kNone;
}

}  // namespace

PackagePath CheckPackagePath(std::string_view path) {
    PackagePath result;
    if (path.empty()) {
        result.problem = PackagePathProblem::kEmpty;
        return result;
    }
    // A leading separator makes the path absolute. A drive letter such as C:\x gets past this test
    // and is refused by the colon check.
    if (path.front() == '\\' || path.front() == '/') {
        result.problem = PackagePathProblem::kAbsolute;
        return result;
    }
    std::string part;
    // Only the first problem is kept, but parts are still collected; first stays true until the
    // first part is pushed.
    const auto finishPart = [&result, &part]() {
        if (result.problem == PackagePathProblem::kNone) {
            result.problem = CheckPart(part, result.parts.empty());
        }
        result.parts.push_back(part);
        part.clear();
    };
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        // A lead byte in final position is added as a plain byte, and CheckPart then reports a
        // broken character.
        if (IsGbkLeadByte(static_cast<unsigned char>(c)) && i + 1 < path.size()) {
            part += c;
            part += path[++i];
            continue;
        }
        // Both separators split, so a\b and a/b give the same parts. A doubled or trailing
        // separator, as in a//b or a/, yields an empty part, refused as kEmpty.
        if (c == '\\' || c == '/') {
            finishPart();
            continue;
        }
        part += c;
    }
    finishPart();
    // A refused path keeps no parts and an empty text, so PathBelow on it gives back the root
    // alone.
    if (result.problem != PackagePathProblem::kNone) {
        result.parts.clear();
        return result;
    }
    // Example: sub/Tool.exe becomes the parts sub and Tool.exe and the text sub\Tool.exe.
    for (const std::string& each : result.parts) {
        if (!result.text.empty()) {
            result.text += '\\';
        }
        result.text += each;
    }
    return result;
}

// The texts are English for the failure log, read after words such as "delete names".
const char* PackagePathProblemText(PackagePathProblem problem) {
    switch (problem) {
        case PackagePathProblem::kNone:
            return "accepted";
        case PackagePathProblem::kEmpty:
            return "an empty name or part";
        case PackagePathProblem::kAbsolute:
            return "an absolute path";
        case PackagePathProblem::kColon:
            return "a drive letter or an alternate data stream";
        case PackagePathProblem::kDotPart:
            return "a part \".\" or \"..\"";
        case PackagePathProblem::kDeviceName:
            return "a device name";
        case PackagePathProblem::kTrailingDotOrSpace:
            return "a name ending in a dot or a space";
        case PackagePathProblem::kForbiddenCharacter:
            return "a character that no Windows file name holds";
        case PackagePathProblem::kBrokenCharacter:
            return "a name cut inside a double-byte character";
        case PackagePathProblem::kReserved:
            return "the updater's own work folder";
    }
    // Reached only for a value outside the listed problems.
    return "refused";
}

// Each part goes through FileSystemName and is joined in turn; with no parts, the root comes back
// unchanged.
std::string PathBelow(std::string_view root, const PackagePath& path) {
    std::string result(root);
    for (const std::string& part : path.parts) {
        result = JoinPath(result, FileSystemName(part));
    }
    return result;
}

bool SamePackagePath(std::string_view a, std::string_view b) {
    // Equality ignores ASCII case only, so the GBK bytes of two names must match exactly.
    return EqualsIgnoringAsciiCase(a, b);
}

}  // namespace pellmar
