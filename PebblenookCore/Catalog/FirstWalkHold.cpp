#include "PebblenookCore/Catalog/FirstWalkHold.hpp"

#include "PebblenookCore/Catalog/DeferredFileIndexes.hpp"
#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Catalog/FullTextMerging.hpp"
#include "PebblenookCore/Database/DatabaseError.hpp"

#include <pthread.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace pebblenook {

FirstWalkHold::FirstWalkHold(DatabasePool& pool) : pool_(pool) {}

FirstWalkHold::~FirstWalkHold() { stop(); }

void FirstWalkHold::stop() {
    stopped_ = true;
    std::lock_guard held(threadLock_);
    catchUp_.request_stop();
    if (catchUp_.joinable()) catchUp_.join();
}

void FirstWalkHold::begin() {
    // A build under way gives way at once: this walk's end builds what is left.
    ++beginning_;
    std::unique_lock held(lock_);
    --beginning_;
    ++walks_;
    try {
        FullTextMerging::pause(pool_);
        DeferredFileIndexes::defer(pool_);
    } catch (...) {
        held.unlock();
        end();
        throw;
    }
}

void FirstWalkHold::end() {
    work(1, {});
    std::lock_guard held(lock_);
    --walks_;
}

bool FirstWalkHold::catchUp(std::stop_token stop) {
    try {
        const bool pending = pool_.read(
            [](Connection& db) { return DeferredFileIndexes::pending(db) || FullTextMerging::paused(db); });
        if (!pending) return true;
    } catch (const std::exception& error) {
        Diagnostics::shared().note(std::string("reading what a walk left to build: ") + error.what());
        return false;
    }
    return work(0, std::move(stop));
}

void FirstWalkHold::startCatchUp() {
    std::lock_guard held(threadLock_);
    if (catchUp_.joinable() || stopped_) return;
    catchUp_ = std::jthread([this](std::stop_token stop) {
        pthread_setname_np(pthread_self(), "pn-catch-up");
        catchUp(std::move(stop));
    });
}

bool FirstWalkHold::work(int walks, std::stop_token stop) {
    // A walk beginning and quitting never wait for a build, nor do the window's writes
    // until the build has given way to them giveWaysPerIndex times over at least
    // giveWayPeriod: it is rolled back and, unless stopped, built again once they have had
    // the writer.
    int gaveWayInARow = 0;
    std::chrono::steady_clock::time_point firstGiveWay;
    const auto windowStillFirst = [&] {
        return gaveWayInARow < giveWaysPerIndex || std::chrono::steady_clock::now() - firstGiveWay < giveWayPeriod;
    };
    const auto giveWay = [&] {
        return stopped_ || stop.stop_requested() || beginning_ > 0 ||
               (windowStillFirst() && pool_.foregroundWriteWaiting());
    };
    std::int64_t after = 0;
    bool indexes = true;
    bool merging = true;
    bool failed = false;
    while (indexes || merging) {
        if (stopped_ || stop.stop_requested()) return false;
        bool gaveWay = false;
        {
            std::lock_guard held(lock_);
            if (walks_ > walks) return false;
            const std::int64_t tried = after;
            try {
                if (indexes) {
                    indexes = DeferredFileIndexes::restoreNext(pool_, after, giveWay);
                } else {
                    merging = FullTextMerging::resumeStep(pool_);
                }
            } catch (const std::exception& error) {
                const auto* database = dynamic_cast<const DatabaseError*>(&error);
                if (indexes && database && DeferredFileIndexes::givenWay(*database)) {
                    gaveWay = true;
                } else if (indexes) {
                    // Queries stay right without an index or with more segments, only slower.
                    // The next index is tried unless this one could not even be read.
                    failed = true;
                    indexes = after != tried;
                    Diagnostics::shared().note(std::string("building the catalogue's file indexes: ") + error.what());
                } else {
                    failed = true;
                    merging = false;
                    Diagnostics::shared().note(std::string("merging the catalogue's full-text index: ") + error.what());
                }
            }
        }
        if (gaveWay) {
            if (gaveWayInARow++ == 0) firstGiveWay = std::chrono::steady_clock::now();
            pool_.awaitForegroundWrites();
            std::this_thread::yield();  // a walk beginning takes lock_ first
        } else {
            gaveWayInARow = 0;
        }
    }
    return !failed;
}

} // namespace pebblenook
