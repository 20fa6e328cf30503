#pragma once

#include "PebblenookCore/Database/Connection.hpp"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pebblenook {

// One writer connection and up to `maximumReaderCount` reader connections on one
// database file in WAL mode. Writes are serialised and each runs in one
// transaction; reads run concurrently, each on one consistent snapshot.
class DatabasePool {
public:
    struct Configuration {
        Connection::Options connection;
        int maximumReaderCount = 5;
    };

    DatabasePool(std::filesystem::path file, Configuration configuration);
    ~DatabasePool();
    DatabasePool(const DatabasePool&) = delete;
    DatabasePool& operator=(const DatabasePool&) = delete;

    const std::filesystem::path& path() const noexcept { return file_; }

    // Whether a write of the thread that opened the pool (the window's, in the
    // application) waits for the writer now: a long write that can be run again later
    // gives way to it.
    bool foregroundWriteWaiting() const noexcept { return foregroundWaiting_.load() > 0; }
    // Returns once no write of that thread waits for the writer.
    void awaitForegroundWrites() const noexcept;

    // Runs `body(Connection&)` on a reader inside one read transaction.
    template <class Body>
    auto read(Body&& body) -> std::invoke_result_t<Body&, Connection&> {
        ReaderLease reader(*this);
        Transaction transaction(*reader, "BEGIN DEFERRED");
        if constexpr (std::is_void_v<std::invoke_result_t<Body&, Connection&>>) {
            body(*reader);
            transaction.commit();
        } else {
            auto result = body(*reader);
            transaction.commit();
            return result;
        }
    }

    // Runs `body(Connection&)` on the writer inside one write transaction, which is
    // rolled back when `body` throws. A write nested in a write of the same thread
    // joins the outer transaction.
    template <class Body>
    auto write(Body&& body) -> std::invoke_result_t<Body&, Connection&> {
        if (writerOwnedByThisThread()) return body(*writer_);
        WriterLease writer(*this);
        Transaction transaction(*writer_, "BEGIN IMMEDIATE");
        if constexpr (std::is_void_v<std::invoke_result_t<Body&, Connection&>>) {
            body(*writer_);
            transaction.commit();
        } else {
            auto result = body(*writer_);
            transaction.commit();
            return result;
        }
    }

    // Runs `body(Connection&)` on the writer with no transaction around it (the
    // body opens its own, as migrations do).
    template <class Body>
    auto writeWithoutTransaction(Body&& body) -> std::invoke_result_t<Body&, Connection&> {
        if (writerOwnedByThisThread()) return body(*writer_);
        WriterLease writer(*this);
        return body(*writer_);
    }

private:
    class Transaction {
    public:
        Transaction(Connection& connection, const char* begin);
        ~Transaction();
        void commit();

    private:
        Connection& connection_;
        bool open_ = true;
    };

    class ReaderLease {
    public:
        explicit ReaderLease(DatabasePool& pool) : pool_(pool), connection_(pool.acquireReader()) {}
        ~ReaderLease() { pool_.releaseReader(std::move(connection_)); }
        Connection& operator*() const { return *connection_; }

    private:
        DatabasePool& pool_;
        std::unique_ptr<Connection> connection_;
    };

    class WriterLease {
    public:
        explicit WriterLease(DatabasePool& pool);
        ~WriterLease();

    private:
        DatabasePool& pool_;
    };

    bool writerOwnedByThisThread() const noexcept;
    std::unique_ptr<Connection> acquireReader();
    void releaseReader(std::unique_ptr<Connection> connection) noexcept;

    std::filesystem::path file_;
    Configuration configuration_;
    std::unique_ptr<Connection> writer_;
    std::mutex writerMutex_;
    const std::thread::id foreground_ = std::this_thread::get_id();
    std::atomic<int> foregroundWaiting_{0};

    std::mutex readersMutex_;
    std::condition_variable readerReturned_;
    std::vector<std::unique_ptr<Connection>> idleReaders_;
    int openReaders_ = 0;
};

} // namespace pebblenook
