#include "PebblenookCore/Database/DatabasePool.hpp"

#include "PebblenookCore/Database/DatabaseError.hpp"

#include <sqlite3.h>

namespace pebblenook {

namespace {
// The pool whose writer the current thread holds, so nested writes can join it.
thread_local const DatabasePool* writingPool = nullptr;
} // namespace

DatabasePool::DatabasePool(std::filesystem::path file, Configuration configuration)
    : file_(std::move(file)), configuration_(std::move(configuration)) {
    if (configuration_.maximumReaderCount < 1) configuration_.maximumReaderCount = 1;
    writer_ = std::make_unique<Connection>(file_, Connection::Mode::readWrite, configuration_.connection);
    const auto mode = writer_->fetchScalar<std::string>("PRAGMA journal_mode = WAL");
    if (!mode || *mode != "wal") {
        throw DatabaseError(SQLITE_ERROR, SQLITE_ERROR, "cannot switch the database to WAL mode: " + file_.string());
    }
}

DatabasePool::~DatabasePool() = default;

bool DatabasePool::writerOwnedByThisThread() const noexcept { return writingPool == this; }

DatabasePool::WriterLease::WriterLease(DatabasePool& pool) : pool_(pool) {
    if (std::this_thread::get_id() != pool_.foreground_) {
        pool_.writerMutex_.lock();
    } else {
        ++pool_.foregroundWaiting_;
        struct Waited {
            std::atomic<int>& waiting;
            ~Waited() {
                if (--waiting == 0) waiting.notify_all();
            }
        } waited{pool_.foregroundWaiting_};
        pool_.writerMutex_.lock();
    }
    writingPool = &pool_;
}

DatabasePool::WriterLease::~WriterLease() {
    writingPool = nullptr;
    pool_.writerMutex_.unlock();
}

void DatabasePool::awaitForegroundWrites() const noexcept {
    for (int waiting = foregroundWaiting_.load(); waiting > 0; waiting = foregroundWaiting_.load()) {
        foregroundWaiting_.wait(waiting);
    }
}

std::unique_ptr<Connection> DatabasePool::acquireReader() {
    std::unique_lock lock(readersMutex_);
    for (;;) {
        if (!idleReaders_.empty()) {
            auto connection = std::move(idleReaders_.back());
            idleReaders_.pop_back();
            return connection;
        }
        if (openReaders_ < configuration_.maximumReaderCount) {
            ++openReaders_;
            lock.unlock();
            try {
                return std::make_unique<Connection>(file_, Connection::Mode::readOnly, configuration_.connection);
            } catch (...) {
                lock.lock();
                --openReaders_;
                readerReturned_.notify_one();
                throw;
            }
        }
        readerReturned_.wait(lock);
    }
}

void DatabasePool::releaseReader(std::unique_ptr<Connection> connection) noexcept {
    {
        std::lock_guard lock(readersMutex_);
        idleReaders_.push_back(std::move(connection));
    }
    readerReturned_.notify_one();
}

DatabasePool::Transaction::Transaction(Connection& connection, const char* begin) : connection_(connection) {
    connection_.executeScript(begin);
}

DatabasePool::Transaction::~Transaction() {
    if (!open_) return;
    try {
        connection_.executeScript("ROLLBACK");
    } catch (const DatabaseError&) {
        // SQLite may already have rolled back (after a full disk or an interrupt).
    }
}

void DatabasePool::Transaction::commit() {
    connection_.executeScript("COMMIT");
    open_ = false;
}

} // namespace pebblenook
