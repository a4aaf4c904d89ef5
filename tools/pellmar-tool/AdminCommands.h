#pragma once
// The administration of update-server's run folder from the command line, for authors who run
// the headless server (or want to script the window program's folder):
//
//   pellmar-tool list     --dir DIR                 the catalogue, one name a line
//   pellmar-tool show     --dir DIR NAME [--channel C]
//                                                   the record of NAME, one field a line
//   pellmar-tool set      --dir DIR NAME [--version V] [--forced F] [--url U] [--info I]
//                         [--channel C] [--rollout PERCENT]
//                                                   saves the record (fields not given stay)
//
// --channel names a channel's record (server/ReleaseChannels.h) instead of the default one.
// --rollout gives the record to that share of the copies: below 100 it starts a stage that
// replaces the record saved until now (or changes the share of the stage in force, which keeps
// the record it replaces); 100 ends the stage. A set without --rollout leaves a stage in force
// going on with the new record.
//   pellmar-tool add      --dir DIR NAME            adds NAME to the catalogue
//   pellmar-tool delete   --dir DIR NAME            deletes NAME and empties its record
//   pellmar-tool port     --dir DIR [PORT]          shows or sets the port
//   pellmar-tool password --dir DIR [PASSWORD]      shows or sets the network transfer password
//
// The commands act through the server's own engine on the same GBK configuration file, with the
// same rules as the window; the window's tips become messages and exit codes. Every change holds
// the profile lock that the running server also takes, so changes made while the server runs
// are kept on both sides; the server serves a record saved here from the next query on, and
// takes a new port or password at its next start. On POSIX, arguments are UTF-8 and are stored
// as GBK; output is UTF-8 unless --raw asks for the GBK bytes.

namespace pellmar::tool {

// Exit codes besides 0 (done), 1 (a file could not be locked, read or written: "软件设置保存失败。")
// and 2 (usage).
inline constexpr int kAdminEmptyName = 10;  // "软件名称不能为空。" / "先选择要设置的软件。"
inline constexpr int kAdminNameExists = 11;     // "软件名称已经存在。"
inline constexpr int kAdminUnstorable = 12;     // "软件名称含有不能保存的字符。"
inline constexpr int kAdminCatalogueFull = 13;  // "软件数量已达上限。"
inline constexpr int kAdminNoSuchName = 14;     // the name is not in the catalogue
inline constexpr int kAdminBadVersion = 15;     // set: a version neither reading of versions takes
inline constexpr int kAdminBadForcedFlag = 16;  // set: a forced flag other than 0 or 1

// True for the command names above.
bool IsAdminCommand(const char* command);

// argv holds the arguments after the command name.
int RunAdminCommand(const char* command, int argc, char** argv);

}  // namespace pellmar::tool
