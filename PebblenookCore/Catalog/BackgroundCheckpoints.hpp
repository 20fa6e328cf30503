#pragma once

#include "PebblenookCore/Database/DatabasePool.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

struct sqlite3;

namespace pebblenook {

// While it lives, the pool's writer no longer copies its write-ahead log into the
// database itself: a thread of its own does, on a connection of its own, once the log
// holds a checkpoint's worth and again after every `pagesPerCopy` pages more. A writer
// that commits batch after batch then seldom waits on that copy and its syncs.
// Afterwards the writer checkpoints as it did before.
//
// The log starts again from its beginning only when a write begins with all of it
// copied, which a thread copying beside the writer hardly ever sees. So once the log
// holds `logsPerRestart` checkpoints' worth, the writer copies the little the thread
// has not, itself, and its next write starts the log again: the log stays bounded.
class BackgroundCheckpoints {
public:
    // Log pages after a commit that call for a checkpoint: SQLite's own default, which the
    // catalogue keeps.
    static constexpr int pagesPerCheckpoint = 1000;
    static constexpr int logsPerRestart = 4;
    // New log pages that call for the thread's next copy: few, so that little is left for
    // the writer when it restarts the log.
    static constexpr int pagesPerCopy = 250;

    // Copies the log into the database file on a connection of its own, so that writers go
    // on meanwhile, until all of it is copied (a reader on an older snapshot may keep part
    // of it a moment), then lets the writer's commits copy again: for the end of a large
    // write made with the writer's own copying off, which would otherwise leave its log to
    // the next commit, perhaps one the window waits on.
    static void copyBeside(DatabasePool& pool) noexcept;
    // Turns the writer's copying off for one large write, whose log copyBeside copies after
    // it; `writer` is the pool's writer, held.
    static void stopWriterCopying(Connection& writer) noexcept;
    // Turns it back on as it was: the copying of the walks' objects that live on `pool`
    // (the latest one's), or else the writer's own checkpoints.
    static void resumeWriterCopying(DatabasePool& pool, Connection& writer) noexcept;

    explicit BackgroundCheckpoints(DatabasePool& pool);
    ~BackgroundCheckpoints();
    BackgroundCheckpoints(const BackgroundCheckpoints&) = delete;
    BackgroundCheckpoints& operator=(const BackgroundCheckpoints&) = delete;

private:
    static int committed(void* self, sqlite3* db, const char* name, int pages);
    void run();
    // Runs one passive checkpoint on `db`, with `lock` held before and after but not during.
    int checkpoint(std::unique_lock<std::mutex>& lock, sqlite3* db);

    DatabasePool& pool_;
    std::unique_ptr<Connection> connection_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool due_ = false;
    bool stopping_ = false;
    bool running_ = false;
    int askedAt_ = 0;  // log pages when the thread was last asked to copy them
    std::thread thread_;
};

} // namespace pebblenook
