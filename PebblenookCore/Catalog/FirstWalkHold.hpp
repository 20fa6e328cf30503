#pragma once

#include "PebblenookCore/Database/DatabasePool.hpp"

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
// Failures are noted in the diagnostics log and left for the next try.
class FirstWalkHold {
public:
    explicit FirstWalkHold(DatabasePool& pool);
    // Stops the catch-up at its next step and waits for it.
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

private:
    // Steps until done; stops early when more first walks than `walks` hold things back.
    bool work(int walks, std::stop_token stop);

    DatabasePool& pool_;
    std::mutex lock_;  // held through each step, and while a walk begins or ends its hold
    int walks_ = 0;
    std::jthread catchUp_;  // last: it goes first
};

} // namespace pebblenook
