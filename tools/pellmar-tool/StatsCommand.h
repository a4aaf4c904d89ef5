#pragma once
// The field report of a server's run folder, from its check-in database:
//
//   pellmar-tool stats --dir DIR [--html FILE] [--raw]
//
// prints, per application, the copies seen in the last 1, 7 and 30 days, the share of each
// version and how fast each release spread (server/FieldReport.h); with --html it also writes
// the report as one self-contained HTML page with charts (server/FieldReportPage.h). The database
// is only read, and may be read while the server writes it. Exit code 1 when the database cannot
// be read or the page cannot be written.

namespace pellmar::tool {

// argv holds the arguments after the command name.
int RunStatsCommand(int argc, char** argv);

}  // namespace pellmar::tool
