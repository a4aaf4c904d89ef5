/*
 * Runs the stats command. It finds the check-in database of the run folder named by --dir and
 * reads its copy-version spans. From these it computes the field report as of the current time and
 * prints it as text, first writing it as an HTML page when --html names a file. Exit 2 for usage,
 * 1 for any read or write failure.
 */
#include "tools/pellmar-tool/StatsCommand.h"

#include <ctime>
#include <string>

#include "server/FieldReport.h"
#include "server/FieldReportPage.h"
#include "server/ServerEngine.h"
#include "shared/Files.h"
#include "tools/pellmar-tool/CommandArguments.h"
#include "tools/pellmar-tool/ConsoleText.h"

namespace pellmar::tool {

int RunStatsCommand(int argc, char** argv) {
    std::optional<CommandArguments> arguments =
        ParseCommandArguments(argc, argv, {"--dir", "--html"}, {"--raw"});
    if (!arguments) {
        return 2;
    }
    std::optional<std::string> directory = arguments->Value("--dir");
    if (directory) {
        // A folder name that does not convert to GBK is kept as given rather than refused.
        directory = ArgumentText(*directory).value_or(*directory);
    }
    if (!directory || directory->empty() || !arguments->operands.empty()) {
        PrintError("stats --dir DIR [--html FILE] names the server's run folder and nothing else");
        return 2;
    }
    // The trailing separator is dropped before the run folder's file paths are derived from it.
    const ServerPaths paths = ServerPaths::ForRunDirectory(WithoutTrailingSeparator(*directory));
    if (!PathExists(paths.checkinDatabasePath)) {
        PrintError("no check-ins in " + *directory +
                   " (the server records them from its first answered query)");
        return 1;
    }
    std::string failure;
    std::optional<std::vector<CopyVersionSpan>> spans =
        ReadCopyVersionSpans(paths.checkinDatabasePath, failure);
    if (!spans) {
        PrintError("cannot read " + paths.checkinDatabasePath + ": " + failure);
        return 1;
    }
    // The report is computed as of the current std::time, so the 1, 7 and 30 day windows end at
    // this moment.
    const FieldReport report = ComputeFieldReport(*spans, static_cast<long long>(std::time(nullptr)));
    if (std::optional<std::string> html = arguments->Value("--html")) {
        const std::string path = ArgumentText(*html).value_or(*html);
        // The page is written before the text is printed; a failed page ends with exit 1 and no
        // text.
        if (!ReplaceFileContent(path, FieldReportPage(report))) {
            PrintError("cannot write " + path + ": " + LastFileFailure());
            return 1;
        }
    }
    if (!WriteOut(ConsoleText(FieldReportText(report), arguments->Flag("--raw")))) {
        return 1;
    }
    return 0;
}

}  // namespace pellmar::tool
