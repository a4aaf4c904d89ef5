#pragma once
// Check-ins in an SQLite database file of the server's run folder (kCheckinDatabaseName): one
// table "checkins", written in WAL mode so that a reader (pellmar-tool stats) never blocks the
// server, and the server's batches never block a reader. Texts are stored as UTF-8, so that any
// SQLite tool reads them; the programs' GBK texts are converted on the way in and out.
//
//   CREATE TABLE checkins (
//     time INTEGER NOT NULL,           -- seconds since 1970-01-01 UTC
//     application TEXT NOT NULL,
//     client TEXT NOT NULL,            -- client id, or "@" and the address (Checkin::client)
//     version TEXT NOT NULL,           -- running version; '' when not told
//     channel TEXT NOT NULL,           -- '' for the default channel
//     windows_version TEXT NOT NULL,
//     architecture TEXT NOT NULL,
//     served_version TEXT NOT NULL);   -- version of the record answered
//
// On Windows the library is SQLite's amalgamation compiled into the program; on POSIX the
// system's libsqlite3.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/CheckinRecorder.h"

struct sqlite3;

namespace pellmar {

// The database file's name inside the run folder.
inline constexpr char kCheckinDatabaseName[] = "软件签到记录.sqlite3";

// An open SQLite database; closed when destroyed.
class SqliteDatabase {
  public:
    enum class Mode { kReadWrite, kReadOnly };
    // Opens (kReadWrite: creates) the file at `path` (a path of the programs: GBK on Windows, a
    // file-system name elsewhere). nullopt with `failure` set when it cannot be opened.
    static std::unique_ptr<SqliteDatabase> Open(std::string_view path, Mode mode, std::string& failure);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    sqlite3* Handle() const { return db_; }
    // Runs statements without results; false with the failure text set when one fails.
    bool Execute(std::string_view sql, std::string& failure);
    // "function: error N: message" for the last failure of `function` on this database.
    std::string FailureText(const char* function, int code) const;

  private:
    explicit SqliteDatabase(sqlite3* db) : db_(db) {}
    sqlite3* db_ = nullptr;
};

class SqliteCheckinRecorder : public CheckinRecorder {
  public:
    // Opens or creates the database at `path`, in WAL mode, with its table. nullptr with
    // `failure` set when it cannot be used.
    static std::unique_ptr<SqliteCheckinRecorder> Open(std::string_view path, std::string& failure);

    bool Record(const std::vector<Checkin>& batch) override;
    std::string LastFailure() const override { return lastFailure_; }

  private:
    explicit SqliteCheckinRecorder(std::unique_ptr<SqliteDatabase> database);
    std::unique_ptr<SqliteDatabase> database_;
    std::string lastFailure_;
};

// What the field report is computed from: for every application, copy and version, when the copy
// was first and last seen running that version.
struct CopyVersionSpan {
    std::string application;  // GBK
    std::string client;
    std::string version;  // GBK; empty when the copy did not tell
    long long firstSeen = 0;
    long long lastSeen = 0;

    bool operator==(const CopyVersionSpan&) const = default;
};

// Reads the spans of the database at `path`, which is only read; nullopt with `failure` set when
// it cannot be opened or read.
std::optional<std::vector<CopyVersionSpan>> ReadCopyVersionSpans(std::string_view path, std::string& failure);

}  // namespace pellmar
