#include "Pebblenook/SearchViews/ThumbCache.hpp"

#include "Pebblenook/AppModel/HandOff.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <utility>

namespace pebblenook::app {

std::size_t ThumbCache::KeyHash::operator()(const Key& key) const noexcept {
    return std::hash<std::string>{}(key.file) * 31u + std::hash<int>{}(key.side);
}

ThumbCache& ThumbCache::shared() {
    static ThumbCache cache;
    // Reads still running when the application goes would outlive Qt's image plugins
    // and post to an application on its way out: its end waits for them, as it does
    // for Qt's own pool.
    static const bool drainedAtExit = [] {
        qAddPostRoutine([] { cache.drain(); });
        return true;
    }();
    (void)drainedAtExit;
    return cache;
}

ThumbCache::ThumbCache() : ThumbCache(Options{}) {}

ThumbCache::ThumbCache(Options options) : options_(std::move(options)) {
    if (!options_.decoder) options_.decoder = &ThumbCache::decode;
    pool_.setMaxThreadCount(options_.threads > 0 ? options_.threads
                                                 : std::clamp(QThread::idealThreadCount(), 1, defaultThreadLimit));
    pool_.setObjectName(QStringLiteral("pebble.thumbs"));
}

ThumbCache::~ThumbCache() {
    pool_.clear();
    pool_.waitForDone();
}

void ThumbCache::drain() {
    pool_.clear();
    pool_.waitForDone();
    // Deliveries Qt drops unrun at the end are then seen after the reads that made them.
    HandOff::settle();
    // The reads just dropped never deliver: a later load of their pictures reads afresh.
    const std::lock_guard lock(mutex_);
    inFlight_.clear();
}

QImage ThumbCache::find(const std::filesystem::path& file, int side) {
    const std::lock_guard lock(mutex_);
    const auto found = entries_.find(Key{file.native(), side});
    if (found == entries_.end()) {
        ++stats_.misses;
        return {};
    }
    ++stats_.hits;
    recent_.splice(recent_.begin(), recent_, found->second);
    return found->second->image;
}

ThumbCache::Ticket ThumbCache::load(const std::filesystem::path& file, int side, Completion completion) {
    auto request = std::make_shared<Request>(Request{std::move(completion)});
    Key key{file.native(), std::max(0, side)};
    const std::unique_lock lock(mutex_);
    if (const auto found = entries_.find(key); found != entries_.end()) {
        // Filled since the caller looked: no read, but still delivered later, as promised.
        const QImage image = found->second->image;
        deliver({request}, image);
        return Ticket(std::move(request));
    }
    auto [waiting, fresh] = inFlight_.try_emplace(key);
    waiting->second.push_back(request);
    if (fresh) {
        HandOff::give([&] {
            pool_.start([this, key = std::move(key)] {
                const auto taken = HandOff::take();
                run(key);
            });
        });
    }
    return Ticket(std::move(request));
}

void ThumbCache::run(const Key& key) {
    {
        const std::lock_guard lock(mutex_);
        auto& waiters = inFlight_[key];
        const bool wanted = std::any_of(waiters.begin(), waiters.end(), [](const auto& w) { return !w.expired(); });
        if (!wanted) {
            inFlight_.erase(key);
            return;
        }
        ++stats_.decodes;
    }
    QImage image;
    try {
        image = options_.decoder(std::filesystem::path(key.file), key.side);
    } catch (...) {
        // A decoder that throws fails the picture the same way a broken file does.
        image = QImage();
    }
    Waiters waiters;
    {
        const std::lock_guard lock(mutex_);
        if (image.isNull()) {
            ++stats_.failures;
        } else {
            store(key, image);
        }
        if (const auto found = inFlight_.find(key); found != inFlight_.end()) {
            waiters = std::move(found->second);
            inFlight_.erase(found);
        }
    }
    deliver(std::move(waiters), image);
}

void ThumbCache::store(const Key& key, const QImage& image) {
    if (const auto old = entries_.find(key); old != entries_.end()) {
        bytes_ -= old->second->image.sizeInBytes();
        recent_.erase(old->second);
        entries_.erase(old);
    }
    const qint64 size = image.sizeInBytes();
    if (size > options_.byteLimit || options_.countLimit <= 0) return;
    recent_.push_front(Entry{key, image});
    entries_.emplace(key, recent_.begin());
    bytes_ += size;
    while (int(entries_.size()) > options_.countLimit || bytes_ > options_.byteLimit) {
        const Entry& oldest = recent_.back();
        bytes_ -= oldest.image.sizeInBytes();
        entries_.erase(oldest.key);
        recent_.pop_back();
    }
}

void ThumbCache::deliver(Waiters waiters, const QImage& image) {
    QCoreApplication* application = QCoreApplication::instance();
    if (waiters.empty() || application == nullptr) return;
    HandOff::give([&] {
        QMetaObject::invokeMethod(
            application,
            [waiters = std::move(waiters), image] {
                const auto taken = HandOff::take();
                for (const auto& waiter : waiters) {
                    // Locked for the call, so a completion may drop its own ticket.
                    const auto request = waiter.lock();
                    if (!request || !request->completion) continue;
                    const Completion completion = std::exchange(request->completion, nullptr);
                    completion(image);
                }
            },
            Qt::QueuedConnection);
    });
}

void ThumbCache::clear() {
    const std::lock_guard lock(mutex_);
    entries_.clear();
    recent_.clear();
    bytes_ = 0;
}

int ThumbCache::count() const {
    const std::lock_guard lock(mutex_);
    return int(entries_.size());
}

qint64 ThumbCache::bytes() const {
    const std::lock_guard lock(mutex_);
    return bytes_;
}

ThumbCache::Stats ThumbCache::stats() const {
    const std::lock_guard lock(mutex_);
    return stats_;
}

QImage ThumbCache::decode(const std::filesystem::path& file, int side) {
    QImageReader reader(QFile::decodeName(file.c_str()));
    reader.setAutoTransform(true);
    if (side > 0) {
        // Shrink while decoding when the header tells the size. The aspect-filled square
        // a view draws needs the shorter side; a uniform scale keeps it the shorter one
        // whatever the orientation tag turns.
        const QSize size = reader.size();
        const int shorter = std::min(size.width(), size.height());
        if (size.isValid() && shorter > side) {
            const double scale = double(side) / shorter;
            reader.setScaledSize(QSize(std::max(1, int(std::lround(size.width() * scale))),
                                       std::max(1, int(std::lround(size.height() * scale)))));
        }
    }
    return reader.read();
}

} // namespace pebblenook::app
