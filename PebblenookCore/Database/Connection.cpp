#include "PebblenookCore/Database/Connection.hpp"

#include "PebblenookCore/Database/DatabaseError.hpp"

#include <sqlite3.h>

#include <mutex>

namespace pebblenook {

namespace {
// Statements built with variable placeholder lists could grow the cache without bound.
constexpr std::size_t maximumCachedStatements = 256;
// SQLite counts every allocation under one process-wide lock unless told not to; no
// one here reads the counts, and a walk's writer allocates for every row it inserts.
// Only possible before SQLite's first use in the process: later, the call is refused
// and changes nothing.
void stopMemoryStatistics() {
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}
} // namespace

Connection::Connection(const std::filesystem::path& file, Mode mode, const Options& options) {
    stopMemoryStatistics();
    const int flags = (mode == Mode::readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                      SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        const int extended = db_ ? sqlite3_extended_errcode(db_) : rc;
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw DatabaseError(rc & 0xff, extended, message + ": " + file.string());
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, int(options.busyTimeout.count()));
    try {
        executeScript(options.foreignKeys ? "PRAGMA foreign_keys = ON" : "PRAGMA foreign_keys = OFF");
        for (const auto& statement : options.setupStatements) executeScript(statement);
        if (options.prepare) options.prepare(*this);
    } catch (...) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw;
    }
}

Connection::~Connection() {
    cache_.clear();
    sqlite3_close_v2(db_);
}

void Connection::fail(int rc, std::string_view sql) const {
    throw DatabaseError(rc & 0xff, sqlite3_extended_errcode(db_), sqlite3_errmsg(db_), std::string(sql));
}

void Connection::executeScript(std::string_view sql) {
    const std::string text(sql);
    char* error = nullptr;
    const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errstr(rc);
        sqlite3_free(error);
        throw DatabaseError(rc & 0xff, sqlite3_extended_errcode(db_), message, text);
    }
}

Connection::Lease Connection::lease(std::string_view sql) {
    auto found = cache_.find(sql);
    if (found != cache_.end()) {
        if (!found->second->inUse) return Lease(found->second.get(), nullptr);
        return Lease(nullptr, std::make_unique<Statement>(db_, sql));
    }
    auto statement = std::make_unique<Statement>(db_, sql);
    if (cache_.size() >= maximumCachedStatements) {
        // Drop only idle statements: a running outer query keeps its own.
        for (auto it = cache_.begin(); it != cache_.end();) {
            it = it->second->inUse ? std::next(it) : cache_.erase(it);
        }
    }
    Statement* raw = statement.get();
    cache_.emplace(std::string(sql), std::move(statement));
    return Lease(raw, nullptr);
}

std::int64_t Connection::execute(std::string_view sql, Arguments arguments) {
    Lease statement = lease(sql);
    statement->bind(arguments);
    while (statement->step()) {
    }
    return sqlite3_changes64(db_);
}

std::int64_t Connection::lastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }

void Connection::interrupt() noexcept { sqlite3_interrupt(db_); }

int Connection::progressTrampoline(void* self) {
    auto* connection = static_cast<Connection*>(self);
    return connection->progressHandler_ && connection->progressHandler_() ? 1 : 0;
}

void Connection::setProgressHandler(int instructions, std::function<bool()> handler) {
    progressHandler_ = std::move(handler);
    if (progressHandler_) {
        sqlite3_progress_handler(db_, instructions, &Connection::progressTrampoline, this);
    } else {
        sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    }
}

} // namespace pebblenook
