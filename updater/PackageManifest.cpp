/*
 * Parses a manifest's text into a PackageManifest in one pass. The first problem met becomes a
 * ManifestReading with no manifest and a reason tagged with its line. Text opening with the UTF-8
 * byte order mark is converted to GBK first. Each line that is not blank or a comment splits at
 * its first "=" into a lowercased key and a trimmed value. Rules that join several keys are
 * checked after the last line.
 */
#include "updater/PackageManifest.h"

#include "shared/Codepage.h"
#include "shared/Text.h"
#include "updater/PackagePath.h"

namespace pellmar {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Line numbers count from 1 and include blank and comment lines, so they point at the line as the
// file shows it.
ManifestReading Refused(std::size_t lineNumber, std::string_view reason) {
    ManifestReading reading;
    reading.problem = "line " + std::to_string(lineNumber) + ": " + std::string(reason);
    return reading;
}

// The text without ASCII blanks and tabs at either end (a line's CR included).
std::string_view TrimBlanks(std::string_view text) {
    return TrimWhere(text, [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

}  // namespace

ManifestReading ReadManifest(std::string_view bytes) {
    std::string text(bytes);
    if (text.starts_with(kUtf8ByteOrderMark)) {
        // The mark is dropped before conversion. Any conversion failure is reported against the
        // first line, wherever the bad byte lies.
        std::optional<std::string> gbk = Utf8ToGbk(std::string_view(text).substr(kUtf8ByteOrderMark.size()));
        if (!gbk) {
            return Refused(1, "UTF-8 that is not valid or holds characters GBK lacks");
        }
        text = std::move(*gbk);
    }
    PackageManifest manifest;
    bool hasArguments = false;
    bool hasStart = false;
    std::size_t lineNumber = 0;
    // Splitting on LF alone leaves a CR at the end of each CRLF line, which TrimBlanks removes.
    for (const std::string& rawLine : SplitText(text, "\n")) {
        ++lineNumber;
        const std::string_view line = TrimBlanks(rawLine);
        if (line.empty() || line.front() == ';' || line.front() == '#') {
            continue;
        }
        // Only the first "=" splits, so a value may itself hold one, as in arguments=/DIR=x.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            return Refused(lineNumber, "a line without \"=\"");
        }
        // Keys ignore ASCII case and surrounding blanks: " Delete =x" reads as delete.
        const std::string key = LowerAsciiText(TrimBlanks(line.substr(0, equals)));
        const std::string_view value = TrimBlanks(line.substr(equals + 1));
        if (key == "delete" || key == "run") {
            // Both kinds of path must pass the package path rule, and the stored text is its
            // rebuilt form joined with backslashes.
            const PackagePath path = CheckPackagePath(value);
            if (path.problem != PackagePathProblem::kNone) {
                return Refused(lineNumber,
                               std::string(key) + " names " + PackagePathProblemText(path.problem));
            }
            if (key == "delete") {
                manifest.deletions.push_back(path.text);
            } else if (!manifest.runProgram.empty()) {
                // A second run is refused even if it names the same program.
                return Refused(lineNumber, "a second \"run\"");
            } else {
                manifest.runProgram = path.text;
            }
        } else if (key == "arguments") {
            if (hasArguments) {
                return Refused(lineNumber, "a second \"arguments\"");
            }
            hasArguments = true;
            manifest.runArguments = value;
        } else if (key == "start") {
            // After trimming, only exactly 0 or 1 passes, and a repeated start is refused even
            // with the same value.
            if (hasStart || (value != "0" && value != "1")) {
                return Refused(lineNumber, "\"start\" is given once, as 0 or 1");
            }
            hasStart = true;
            manifest.startAfterwards = value == "1";
        } else {
            return Refused(lineNumber, "the unknown key \"" + key + "\"");
        }
    }
    // This check runs after all lines, because run may come after arguments or start. The problem
    // is tagged with the last line read.
    if (!manifest.IsInstaller() && (hasArguments || hasStart)) {
        return Refused(lineNumber, "\"arguments\" and \"start\" belong to \"run\"");
    }
    // Deletions are checked only once run is known, whichever came first in the text.
    if (manifest.IsInstaller() && !manifest.deletions.empty()) {
        return Refused(lineNumber, "an installer package deletes nothing itself");
    }
    ManifestReading reading;
    reading.manifest = std::move(manifest);
    return reading;
}

}  // namespace pellmar
