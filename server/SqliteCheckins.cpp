#include "server/SqliteCheckins.h"

#include <sqlite3.h>

#include "shared/Codepage.h"

namespace pellmar {

namespace {

// A prepared statement; finalised when destroyed.
class Statement {
  public:
    Statement(sqlite3* db, std::string_view sql) {
        code_ = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr);
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    int PrepareCode() const { return code_; }
    sqlite3_stmt* Handle() const { return statement_; }

  private:
    sqlite3_stmt* statement_ = nullptr;
    int code_ = SQLITE_OK;
};

// The programs' GBK text as the UTF-8 the database holds; bytes that are no GBK are kept as
// they stand rather than lost.
std::string ToStored(std::string_view gbk) {
    return GbkToUtf8(gbk).value_or(std::string(gbk));
}

// Column `column` of the current row as it is stored.
std::string ColumnText(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    if (!text) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

// A stored UTF-8 text as GBK; a text that is not UTF-8 is kept as it stands.
std::string FromStored(const std::string& utf8) {
    return Utf8ToGbk(utf8).value_or(utf8);
}

bool BindText(sqlite3_stmt* statement, int index, const std::string& text) {
    return sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                             SQLITE_TRANSIENT) == SQLITE_OK;
}

constexpr char kSchema[] =
    "CREATE TABLE IF NOT EXISTS checkins ("
    " time INTEGER NOT NULL, application TEXT NOT NULL, client TEXT NOT NULL, version TEXT NOT NULL,"
    " channel TEXT NOT NULL, windows_version TEXT NOT NULL, architecture TEXT NOT NULL,"
    " served_version TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS checkins_by_application ON checkins (application, client, version);";

}  // namespace

std::unique_ptr<SqliteDatabase> SqliteDatabase::Open(std::string_view path, Mode mode, std::string& failure) {
#ifdef _WIN32
    // The programs' paths are GBK on Windows; SQLite takes UTF-8 file names.
    const std::string fileName = GbkToUtf8(path).value_or(std::string(path));
#else
    const std::string fileName(path);
#endif
    // Even a report only reads, it opens the file for writing: a reader of a WAL database needs
    // its shared-memory file, which it may have to create when no server holds the database.
    const int flags =
        mode == Mode::kReadWrite ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READWRITE;
    sqlite3* db = nullptr;
    const int code = sqlite3_open_v2(fileName.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    std::unique_ptr<SqliteDatabase> database(new SqliteDatabase(db));
    if (code != SQLITE_OK) {
        failure = database->FailureText("sqlite3_open_v2", code);
        return nullptr;
    }
    // A writer holds the database for the milliseconds of one batch; the other side waits.
    sqlite3_busy_timeout(db, 5000);
    if (mode == Mode::kReadOnly && !database->Execute("PRAGMA query_only = 1;", failure)) {
        return nullptr;
    }
    return database;
}

SqliteDatabase::~SqliteDatabase() {
    sqlite3_close(db_);
}

bool SqliteDatabase::Execute(std::string_view sql, std::string& failure) {
    const std::string text(sql);
    const int code = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) {
        failure = FailureText("sqlite3_exec", code);
        return false;
    }
    return true;
}

std::string SqliteDatabase::FailureText(const char* function, int code) const {
    return std::string(function) + ": error " + std::to_string(code) + ": " +
           (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code));
}

std::unique_ptr<SqliteCheckinRecorder> SqliteCheckinRecorder::Open(std::string_view path,
                                                                   std::string& failure) {
    std::unique_ptr<SqliteDatabase> database =
        SqliteDatabase::Open(path, SqliteDatabase::Mode::kReadWrite, failure);
    if (!database) {
        return nullptr;
    }
    // WAL: a batch costs one append and, with synchronous NORMAL, no sync of its own (the log is
    // synced at checkpoints); a crash may lose the last batches, never the database.
    if (!database->Execute("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;", failure) ||
        !database->Execute(kSchema, failure)) {
        return nullptr;
    }
    return std::unique_ptr<SqliteCheckinRecorder>(new SqliteCheckinRecorder(std::move(database)));
}

SqliteCheckinRecorder::SqliteCheckinRecorder(std::unique_ptr<SqliteDatabase> database)
    : database_(std::move(database)) {}

bool SqliteCheckinRecorder::Record(const std::vector<Checkin>& batch) {
    sqlite3* db = database_->Handle();
    if (!database_->Execute("BEGIN IMMEDIATE;", lastFailure_)) {
        return false;
    }
    Statement insert(db,
                     "INSERT INTO checkins (time, application, client, version, channel, windows_version,"
                     " architecture, served_version) VALUES (?, ?, ?, ?, ?, ?, ?, ?);");
    bool stored = insert.PrepareCode() == SQLITE_OK;
    if (!stored) {
        lastFailure_ = database_->FailureText("sqlite3_prepare_v2", insert.PrepareCode());
    }
    for (std::size_t i = 0; stored && i < batch.size(); ++i) {
        const Checkin& checkin = batch[i];
        sqlite3_stmt* statement = insert.Handle();
        stored =
            sqlite3_bind_int64(statement, 1, checkin.time) == SQLITE_OK &&
            BindText(statement, 2, ToStored(checkin.application)) && BindText(statement, 3, checkin.client) &&
            BindText(statement, 4, ToStored(checkin.version)) && BindText(statement, 5, checkin.channel) &&
            BindText(statement, 6, checkin.windowsVersion) && BindText(statement, 7, checkin.architecture) &&
            BindText(statement, 8, ToStored(checkin.servedVersion));
        const int code = stored ? sqlite3_step(statement) : sqlite3_errcode(db);
        if (code != SQLITE_DONE) {
            lastFailure_ = database_->FailureText(stored ? "sqlite3_step" : "sqlite3_bind", code);
            stored = false;
        }
        sqlite3_reset(statement);
    }
    if (stored && database_->Execute("COMMIT;", lastFailure_)) {
        return true;
    }
    std::string ignored;
    database_->Execute("ROLLBACK;", ignored);
    return false;
}

std::optional<std::vector<CopyVersionSpan>> ReadCopyVersionSpans(std::string_view path,
                                                                 std::string& failure) {
    std::unique_ptr<SqliteDatabase> database =
        SqliteDatabase::Open(path, SqliteDatabase::Mode::kReadOnly, failure);
    if (!database) {
        return std::nullopt;
    }
    Statement select(database->Handle(),
                     "SELECT application, client, version, MIN(time), MAX(time) FROM checkins"
                     " GROUP BY application, client, version ORDER BY application, MIN(time);");
    if (select.PrepareCode() != SQLITE_OK) {
        failure = database->FailureText("sqlite3_prepare_v2", select.PrepareCode());
        return std::nullopt;
    }
    std::vector<CopyVersionSpan> spans;
    sqlite3_stmt* statement = select.Handle();
    int code = SQLITE_ROW;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
        CopyVersionSpan span;
        span.application = FromStored(ColumnText(statement, 0));
        span.client = ColumnText(statement, 1);
        span.version = FromStored(ColumnText(statement, 2));
        span.firstSeen = sqlite3_column_int64(statement, 3);
        span.lastSeen = sqlite3_column_int64(statement, 4);
        spans.push_back(std::move(span));
    }
    if (code != SQLITE_DONE) {
        failure = database->FailureText("sqlite3_step", code);
        return std::nullopt;
    }
    return spans;
}

}  // namespace pellmar
