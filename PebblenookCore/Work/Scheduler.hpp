#pragma once

#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Catalog/Clock.hpp"
#include "PebblenookCore/Catalog/Date.hpp"
#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Platform/PowerState.hpp"
#include "PebblenookCore/Work/BackgroundLoop.hpp"
#include "PebblenookCore/Work/SchedulerSettings.hpp"
#include "PebblenookCore/Work/SchedulerStatus.hpp"
#include "PebblenookCore/Work/Worker.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace pebblenook {

// The one background loop of a catalogue: while the machine may work it lets
// one worker at a time finish one batch of files, then decides again. The
// loop runs on its own thread at utility priority, each batch on a thread of its
// own; start, stop and poke may be called from any thread and never wait for it.
class Scheduler : public BackgroundLoop {
public:
    using StatusCallback = std::function<void(const SchedulerStatus&)>;
    using LastRan = std::map<std::string, Date, std::less<>>;
    using Workers = std::vector<std::shared_ptr<Worker>>;

    static constexpr auto pauseCheckInterval = std::chrono::seconds(15);
    static constexpr auto emptyBatchRest = std::chrono::seconds(20);
    static constexpr int firstIdleDelay = 2;  // seconds; doubles after every idle cycle
    static constexpr int longestIdleDelay = 30;
    // A batch running longer than this is noted with its duration.
    static constexpr auto longBatch = std::chrono::seconds(120);
    static constexpr int largeBatchLimit = 64;  // "thumbnails", "embeddings", "meta"
    static constexpr int batchLimitDefault = 16;
    // The longest the destructor waits for scene analyses and batches told to stop: one
    // stuck in a read the kernel never returns from is left behind rather than waited for.
    static constexpr std::chrono::milliseconds analysesQuitWait{5000};
    // Seconds the loop waits for a batch before it leaves the batch to run on by itself
    // and goes on: with the other passes, and with the files of this pass the batch has
    // not begun (a read that never returns holds up only its own file). Read afresh at
    // every batch.
    static inline std::atomic<double> batchPatience{120.0};
    // Batches of one pass left running at most; a pass with this many rests until one returns.
    static constexpr int maxLeftBatches = 2;

    // Batches of any scheduler that have not returned yet, left ones included.
    static int batchesRunning();
    // Waits up to `longest` until no batch runs; true when none does.
    static bool waitForBatches(std::chrono::milliseconds longest);

    // With the standard workers of the catalogue.
    explicit Scheduler(std::shared_ptr<Catalog> catalog);
    // `workers` in their fixed order (the order of the odd cycles).
    Scheduler(std::shared_ptr<Catalog> catalog, Workers workers,
              std::shared_ptr<Clock> clock = Clock::system(), platform::PowerState power = platform::PowerState(),
              Diagnostics& diagnostics = Diagnostics::shared());
    // Stops every loop and waits until each has returned from its batch, and for the
    // scene analyses they started to end (see analysesQuitWait). Run on a
    // loop's own thread (its status callback let go of the last reference), it leaves
    // that loop to end by itself at its next stop check instead of joining it.
    ~Scheduler() override;
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    Catalog& catalog() noexcept;

    SchedulerSettings settings() const;
    void setSettings(const SchedulerSettings& settings);
    // Called on the loop's thread, which waits for it to return.
    void setOnStatus(StatusCallback callback);

    // Starts the loop unless one runs.
    void start() override;
    // Cancels the loop without waiting for it.
    void stop() override;
    // Cancels the loop and starts a fresh one at once. The fresh loop begins its
    // first batch only once a batch of the cancelled one has returned.
    void poke() override;

    // Why the loop may not work now, or none.
    std::optional<std::string> pauseReason() const;

    // `names` ordered by their last productive batch, earliest first; names that never
    // had one come first; ties keep their order.
    static std::vector<std::string> fairOrder(const std::vector<std::string>& names, const LastRan& lastRan);
    // The urgent workers in list order, then the others in list order.
    static Workers urgentFirst(const Workers& workers);
    // The most files one batch of the pass may take.
    static int batchLimit(std::string_view pass);

private:
    // What a loop reads and writes. Each loop thread holds a share of it, so a loop
    // whose scheduler went away (its status callback may hold the last reference)
    // runs on safely until it sees its stop.
    struct Shared;
    struct Loop {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };

    void joinEndedLoops();

    const std::shared_ptr<Shared> shared_;

    std::mutex loopsLock_;  // guards the fields below; held only to copy or assign
    std::optional<Loop> task_;
    std::vector<Loop> cancelled_;
    bool closed_ = false;
};

} // namespace pebblenook
