#pragma once

#include "PebblenookCore/Catalog/Catalog.hpp"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

struct sqlite3_context;
struct sqlite3_value;

namespace pebblenook::test {

// An index build whose cost is in the test's hand: an index noted to be built first of
// all that are left, over 20,000 rows whose key each takes a millisecond while the gate
// is shut, long past any wait of a test, and nothing once it opens. Once the build has
// begun a watchdog opens the gate after 10 s, so a step that waits for the build ends,
// and fails, instead of hanging. The catalogue given must outlive the build or be closed
// before this goes.
class HeldIndexBuild {
public:
    // Notes the index in `catalog` and lets its writer compute the key.
    explicit HeldIndexBuild(Catalog& catalog);
    ~HeldIndexBuild();
    HeldIndexBuild(const HeldIndexBuild&) = delete;
    HeldIndexBuild& operator=(const HeldIndexBuild&) = delete;

    // Lets the writer of `catalog` (the same one reopened) compute the key.
    void teach(Catalog& catalog);
    // Whether the build has begun.
    bool begun();
    // Waits up to 60 s for the build to begin; then starts the watchdog.
    bool awaitBegun();
    // Whether the gate was opened, by the test or the watchdog.
    bool opened();
    void open();
    static bool built(Catalog& catalog);
    static bool noted(Catalog& catalog);

private:
    static void key(sqlite3_context* context, int count, sqlite3_value** values);

    std::mutex lock_;
    std::condition_variable_any changed_;
    std::int64_t keys_ = 0;
    bool opened_ = false;
    std::jthread watchdog_;
};

} // namespace pebblenook::test
