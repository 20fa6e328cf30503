#include "PebblenookCore/Catalog/FirstWalkHold.hpp"

#include "PebblenookCore/Catalog/DeferredFileIndexes.hpp"
#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Catalog/FullTextMerging.hpp"

#include <pthread.h>

#include <cstdint>
#include <string>

namespace pebblenook {

FirstWalkHold::FirstWalkHold(DatabasePool& pool) : pool_(pool) {}

FirstWalkHold::~FirstWalkHold() {
    catchUp_.request_stop();
    if (catchUp_.joinable()) catchUp_.join();
}

void FirstWalkHold::begin() {
    std::unique_lock held(lock_);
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
    std::lock_guard held(lock_);
    if (catchUp_.joinable()) return;
    catchUp_ = std::jthread([this](std::stop_token stop) {
        pthread_setname_np(pthread_self(), "pn-catch-up");
        catchUp(std::move(stop));
    });
}

bool FirstWalkHold::work(int walks, std::stop_token stop) {
    std::int64_t after = 0;
    bool indexes = true;
    bool merging = true;
    bool failed = false;
    while (indexes || merging) {
        if (stop.stop_requested()) return false;
        std::lock_guard held(lock_);
        if (walks_ > walks) return false;
        const std::int64_t tried = after;
        try {
            if (indexes) {
                indexes = DeferredFileIndexes::restoreNext(pool_, after);
            } else {
                merging = FullTextMerging::resumeStep(pool_);
            }
        } catch (const std::exception& error) {
            // Queries stay right without an index or with more segments, only slower.
            failed = true;
            if (indexes) {
                // The next index is tried unless this one could not even be read.
                indexes = after != tried;
                Diagnostics::shared().note(std::string("building the catalogue's file indexes: ") + error.what());
            } else {
                merging = false;
                Diagnostics::shared().note(std::string("merging the catalogue's full-text index: ") + error.what());
            }
        }
    }
    return !failed;
}

} // namespace pebblenook
