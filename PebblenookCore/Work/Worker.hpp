#pragma once

#include <stop_token>
#include <string>

namespace pebblenook {

// One background pass over the catalogue ("thumbnails", "ocr", ...), run by the
// Scheduler one batch at a time.
class Worker {
public:
    virtual ~Worker() = default;

    // The pass name, unique among the workers; the loop keys its tables and notes by it.
    virtual std::string name() const = 0;

    // Finishes at most `limit` files and returns how many; 0 when nothing was ready.
    // Checks `stop` between files. A throw ends only this batch.
    virtual int runBatch(int limit, std::stop_token stop) = 0;

    // The worker has work that should go before the others' this cycle.
    virtual bool urgent() const { return false; }
};

} // namespace pebblenook
