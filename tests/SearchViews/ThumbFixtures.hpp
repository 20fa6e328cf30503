#pragma once

#include "Pebblenook/SearchViews/ThumbCache.hpp"

#include <QColor>
#include <QFile>
#include <QImage>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

namespace pebblenook::test {

// Writes a JPEG of one colour, the way the preview pass stores its pictures.
inline std::filesystem::path writeJpeg(const std::filesystem::path& file, QColor color, int width = 64,
                                       int height = 48) {
    std::filesystem::create_directories(file.parent_path());
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    if (!image.save(QFile::decodeName(file.c_str()), "JPG", 90)) {
        throw std::runtime_error("could not write " + file.string());
    }
    return file;
}

inline bool near(QColor actual, QColor expected, int tolerance = 24) {
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

// Holds the decodes of chosen files until the test lets them go, so a test can make a
// decode finish late. The decode itself is the real one.
class DecodeGate {
public:
    void hold(const std::filesystem::path& file) {
        const std::lock_guard lock(mutex_);
        held_.insert(file.native());
    }
    void release(const std::filesystem::path& file) {
        {
            const std::lock_guard lock(mutex_);
            held_.erase(file.native());
        }
        changed_.notify_all();
    }
    // Called by the decoder on a pool thread.
    void pass(const std::filesystem::path& file) {
        std::unique_lock lock(mutex_);
        started_.insert(file.native());
        changed_.notify_all();
        changed_.wait(lock, [&] { return !held_.contains(file.native()); });
    }
    void releaseAll() {
        {
            const std::lock_guard lock(mutex_);
            held_.clear();
        }
        changed_.notify_all();
    }
    bool started(const std::filesystem::path& file) {
        const std::lock_guard lock(mutex_);
        return started_.contains(file.native());
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> held_;
    std::set<std::string> started_;
};

// A cache whose decodes the test can hold back; held decodes are let go before the
// cache waits for its threads, so a failing test cannot hang.
struct GatedCache {
    explicit GatedCache(app::ThumbCache::Options options = {}) {
        options.decoder = [this](const std::filesystem::path& file, int side) {
            gate.pass(file);
            return app::ThumbCache::decode(file, side);
        };
        cache = std::make_unique<app::ThumbCache>(std::move(options));
    }
    ~GatedCache() {
        gate.releaseAll();
        cache.reset();
    }
    app::ThumbCache* operator->() { return cache.get(); }
    app::ThumbCache& operator*() { return *cache; }

    DecodeGate gate;
    std::unique_ptr<app::ThumbCache> cache;
};

} // namespace pebblenook::test
