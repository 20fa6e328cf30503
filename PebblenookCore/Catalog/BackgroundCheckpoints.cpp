#include "PebblenookCore/Catalog/BackgroundCheckpoints.hpp"

#include "PebblenookCore/Catalog/Diagnostics.hpp"

#include <sqlite3.h>

#include <pthread.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace pebblenook {

namespace {

// The objects that live on each pool, latest last. Changed and read with the pool's writer
// held, which is where the writer's hook is set.
struct Live {
    std::mutex lock;
    std::map<const DatabasePool*, std::vector<BackgroundCheckpoints*>> byPool;
};

Live& live() {
    static Live all;
    return all;
}

} // namespace

void BackgroundCheckpoints::stopWriterCopying(Connection& writer) noexcept {
    sqlite3_wal_autocheckpoint(writer.handle(), 0);
}

void BackgroundCheckpoints::resumeWriterCopying(DatabasePool& pool, Connection& writer) noexcept {
    BackgroundCheckpoints* latest = nullptr;
    {
        auto& all = live();
        std::lock_guard held(all.lock);
        if (const auto found = all.byPool.find(&pool); found != all.byPool.end()) latest = found->second.back();
    }
    // SQLite keeps one hook a connection: its own checkpoints after a commit are one too.
    if (latest) {
        sqlite3_wal_hook(writer.handle(), &BackgroundCheckpoints::committed, latest);
    } else {
        sqlite3_wal_autocheckpoint(writer.handle(), pagesPerCheckpoint);
    }
}

void BackgroundCheckpoints::copyBeside(DatabasePool& pool) noexcept {
    try {
        Connection side(pool.path(), Connection::Mode::readWrite, {});
        for (int tries = 0; tries < 50; ++tries) {
            int logged = 0, copied = 0;
            if (sqlite3_wal_checkpoint_v2(side.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &logged, &copied) !=
                    SQLITE_OK ||
                copied >= logged) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
    } catch (const std::exception&) {
        // The writer's next commits copy it.
    }
    try {
        pool.writeWithoutTransaction([&](Connection& db) { resumeWriterCopying(pool, db); });
    } catch (const std::exception&) {
    }
}

BackgroundCheckpoints::BackgroundCheckpoints(DatabasePool& pool) : pool_(pool) {
    try {
        Connection::Options options;
        options.foreignKeys = false;
        connection_ = std::make_unique<Connection>(pool_.path(), Connection::Mode::readWrite, options);
        // A connection opens the log when it first reads: until then it has none to copy.
        connection_->fetchScalar<std::int64_t>("SELECT count(*) FROM sqlite_master");
    } catch (const std::exception& error) {
        // The writer keeps checkpointing as it always did.
        Diagnostics::shared().note(std::string("opening the catalogue for checkpoints: ") + error.what());
        return;
    }
    thread_ = std::thread([this] { run(); });
    // Replaces the writer's own checkpoint after each commit.
    pool_.writeWithoutTransaction([&](Connection& db) {
        {
            auto& all = live();
            std::lock_guard held(all.lock);
            all.byPool[&pool_].push_back(this);
        }
        resumeWriterCopying(pool_, db);
    });
}

BackgroundCheckpoints::~BackgroundCheckpoints() {
    if (!connection_) return;
    // Another walk's object that still lives, or the writer's own checkpoints, take over
    // before the thread goes, so no commit is left calling into this object; what is left
    // in the log goes with the writer's next commit.
    pool_.writeWithoutTransaction([&](Connection& db) {
        {
            auto& all = live();
            std::lock_guard held(all.lock);
            auto& objects = all.byPool[&pool_];
            std::erase(objects, this);
            if (objects.empty()) all.byPool.erase(&pool_);
        }
        resumeWriterCopying(pool_, db);
    });
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

int BackgroundCheckpoints::committed(void* self, sqlite3* db, const char*, int pages) {
    auto& checkpoints = *static_cast<BackgroundCheckpoints*>(self);
    constexpr int every = pagesPerCheckpoint;
    std::unique_lock lock(checkpoints.mutex_);
    // Fewer pages than when the thread was last asked: the log has started again since.
    if (pages < checkpoints.askedAt_) checkpoints.askedAt_ = 0;
    if (pages >= every * logsPerRestart) {
        checkpoints.wake_.wait(lock, [&] { return !checkpoints.running_; });
        checkpoints.due_ = false;
        checkpoints.askedAt_ = 0;
        // As SQLite's own checkpoint after a commit, an error here never fails the commit.
        checkpoints.checkpoint(lock, db);
        return SQLITE_OK;
    }
    if (pages < every || pages - checkpoints.askedAt_ < pagesPerCopy) return SQLITE_OK;
    checkpoints.askedAt_ = pages;
    checkpoints.due_ = true;
    lock.unlock();
    checkpoints.wake_.notify_all();
    return SQLITE_OK;
}

int BackgroundCheckpoints::checkpoint(std::unique_lock<std::mutex>& lock, sqlite3* db) {
    running_ = true;
    lock.unlock();
    // Passive: copies what no reader still needs and waits on no one.
    const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    lock.lock();
    running_ = false;
    wake_.notify_all();
    return rc;
}

void BackgroundCheckpoints::run() {
    pthread_setname_np(pthread_self(), "pn-checkpoint");
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return (due_ && !running_) || stopping_; });
        if (stopping_) return;
        due_ = false;
        const int rc = checkpoint(lock, connection_->handle());
        // Busy: another connection's checkpoint ran, which did the same work.
        if (rc != SQLITE_OK && rc != SQLITE_BUSY) {
            Diagnostics::shared().note(std::string("checkpointing the catalogue: ") + sqlite3_errstr(rc));
        }
    }
}

} // namespace pebblenook
