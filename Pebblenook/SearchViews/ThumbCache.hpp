#pragma once

#include <QImage>
#include <QThreadPool>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace pebblenook::app {

// The decoded preview pictures every view shares. Files are decoded on a pool of
// threads, never on the caller's, and kept in memory by count and by bytes, most
// recently used first. A picture is keyed by the path as given (no normalisation)
// and the size it was decoded at; a file that fails to decode leaves no entry, so
// a preview written later is picked up by the next request.
//
// Usage from the main thread: find() first; on a miss, load() and keep the Ticket
// for as long as the result is still wanted. Any thread may call find().
class ThumbCache {
    struct Request;

public:
    static constexpr int defaultCountLimit = 2000;
    // Linux sends no memory-pressure warning to let go of pictures, so bytes are
    // capped as well as the count.
    static constexpr qint64 defaultByteLimit = qint64(128) << 20;
    // Decoding threads at most unless told: more only fight over the allocator and
    // leave the interface and the background passes less room.
    static constexpr int defaultThreadLimit = 4;

    // Reads `file` shrunk so its shorter side is `side` pixels (never enlarged; 0 keeps
    // the file's size), upright by its orientation tag; a null image when it cannot be read.
    using Decoder = std::function<QImage(const std::filesystem::path& file, int side)>;
    // Receives the picture, or a null image when the file could not be read.
    using Completion = std::function<void(const QImage& image)>;

    struct Options {
        int countLimit = defaultCountLimit;
        qint64 byteLimit = defaultByteLimit;
        // Decoding threads; 0 takes one per processor, at most defaultThreadLimit.
        int threads = 0;
        Decoder decoder = &ThumbCache::decode;
    };

    struct Stats {
        std::int64_t hits = 0;      // find() answered from memory
        std::int64_t misses = 0;    // find() found nothing
        std::int64_t decodes = 0;   // files read
        std::int64_t failures = 0;  // reads that gave no picture
    };

    // A load's claim on its result. The completion runs only while its ticket lives:
    // dropping or reassigning it drops a result that arrives later (a reused cell that
    // shows another file by then), and a decode whose every ticket is gone before it
    // starts is skipped.
    class Ticket {
    public:
        Ticket() = default;
        // True until the completion has run or the ticket was reset.
        bool pending() const { return request_ && request_->completion; }
        void reset() { request_.reset(); }

    private:
        friend class ThumbCache;
        explicit Ticket(std::shared_ptr<Request> request) : request_(std::move(request)) {}
        std::shared_ptr<Request> request_;
    };

    // The one cache of the application, created on first use. The application's end
    // waits for its reads under way and drops those not started.
    static ThumbCache& shared();

    ThumbCache();
    explicit ThumbCache(Options options);
    // Waits for decodes already running; queued ones are dropped.
    ~ThumbCache();
    ThumbCache(const ThumbCache&) = delete;
    ThumbCache& operator=(const ThumbCache&) = delete;

    // The picture in memory, or a null image. Never reads a file.
    QImage find(const std::filesystem::path& file, int side = 0);
    // Starts reading `file` at `side`, or joins a read of it already under way (one
    // decode serves every request for the same picture), and calls `completion` on the
    // application's main thread once the picture is there. Never blocks and never
    // calls `completion` before returning.
    [[nodiscard]] Ticket load(const std::filesystem::path& file, int side, Completion completion);

    // Forgets every picture in memory; reads under way still deliver.
    void clear();
    int count() const;
    qint64 bytes() const;
    Stats stats() const;
    const Options& options() const { return options_; }
    int threads() const { return pool_.maxThreadCount(); }

    // The decoder every cache uses unless told otherwise: QImageReader, shrinking
    // while it decodes where the format can (JPEG).
    static QImage decode(const std::filesystem::path& file, int side);

private:
    struct Request {
        Completion completion;
    };
    struct Key {
        std::string file;
        int side = 0;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept;
    };
    struct Entry {
        Key key;
        QImage image;
    };
    using Waiters = std::vector<std::weak_ptr<Request>>;

    // Drops the reads not yet started and waits for those running.
    void drain();
    void run(const Key& key);
    // Called with the lock held.
    void store(const Key& key, const QImage& image);
    static void deliver(Waiters waiters, const QImage& image);

    Options options_;
    mutable std::mutex mutex_;
    std::list<Entry> recent_;  // most recently used first
    std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> entries_;
    std::unordered_map<Key, Waiters, KeyHash> inFlight_;
    qint64 bytes_ = 0;
    Stats stats_;
    QThreadPool pool_;
};

} // namespace pebblenook::app
