#pragma once

#include "PebblenookCore/Database/DatabasePool.hpp"

#include <atomic>
#include <chrono>
#include <mutex>
#include <stop_token>
#include <thread>

namespace pebblenook {

// What a drive's first walk holds back so that its rows go in faster: the merging of
// the full-text index's segments (FullTextMerging) and, into an empty catalogue, the
// costliest indexes of files (DeferredFileIndexes). The end of the last walk that holds
// them back builds and merges all that is held back; what a walk that never ended left
// is caught up on a thread of its own once the application is up, since queries are
// right without it, only slower. Either goes a step per transaction, so other writers
// get their turn in between, and neither undoes what a walk still running holds back.
// An index build, seconds long on a large catalogue, gives way whenever a write of the
// pool's foreground thread (the window's) or a walk's begin waits for it, and at stop:
// it is rolled back, still noted, and built again afterwards (or at the next launch).
// A window that writes more often than one build lasts would keep it from ever being
// built: after `giveWaysPerIndex` give-ways to the window in a row, over `giveWayPeriod`
// at least, the next try runs to its end, the window's writes waiting for it. Failures are noted in the diagnostics log
// and left for the next try.
class FirstWalkHold {
public:
    // Many: a write of the window seldom waits, and a try that no longer gives way makes
    // it wait a whole build; writes that come further apart each time let a build end
    // sooner than that.
    static constexpr int giveWaysPerIndex = 8;
    // Writes that come further apart each time let a build end by itself within a few
    // seconds at a million rows: only a window that keeps writing longer than this waits.
    static constexpr std::chrono::seconds giveWayPeriod{5};

    explicit FirstWalkHold(DatabasePool& pool);
    // Stops as stop() does.
    ~FirstWalkHold();
    FirstWalkHold(const FirstWalkHold&) = delete;
    FirstWalkHold& operator=(const FirstWalkHold&) = delete;

    // A first walk begins: holds merging back and, when the catalogue is empty, defers
    // the indexes. Throws the database error, and then holds nothing back for it.
    void begin();
    // That walk ends, however it ends: unless another first walk still holds them back,
    // builds the indexes and merges the segments held back.
    void end();

    // Builds and merges what a walk that never ended left, on the calling thread, until
    // done, `stop` is requested or a first walk begins (whose end does the rest); true
    // when nothing is left.
    bool catchUp(std::stop_token stop = {});
    // The same on a thread of its own (once).
    void startCatchUp();
    // Quitting: a build under way is rolled back at once and no step begins any more,
    // here or at a walk's end; what is left stays noted for the next launch. Returns
    // once the catch-up's thread has ended.
    void stop();

private:
    // Steps until done; stops early when more first walks than `walks` hold things back.
    bool work(int walks, std::stop_token stop);

    DatabasePool& pool_;
    std::mutex lock_;  // held through each step, and while a walk begins or ends its hold
    int walks_ = 0;
    std::atomic<int> beginning_{0};  // walks waiting for lock_ to begin
    std::atomic<bool> stopped_{false};
    std::mutex threadLock_;  // guards catchUp_
    std::jthread catchUp_;   // last: it goes first
};

} // namespace pebblenook
