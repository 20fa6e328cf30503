#include "PebblenookCore/Work/Scheduler.hpp"

#include "PebblenookCore/Catalog/JobHolds.hpp"

#include "PebblenookCore/Faces/FaceModel.hpp"
#include "PebblenookCore/Media/SpeechModel.hpp"
#include "PebblenookCore/Platform/ExitGate.hpp"
#include "PebblenookCore/Platform/FreeMemory.hpp"
#include "PebblenookCore/Platform/SystemTexts.hpp"
#include "PebblenookCore/Platform/ThreadPriority.hpp"
#include "PebblenookCore/Work/BatchGate.hpp"
#include "PebblenookCore/Work/SceneWorker.hpp"
#include "PebblenookCore/Work/StandardWorkers.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <system_error>
#include <ctime>
#include <exception>
#include <utility>

namespace pebblenook {

namespace {

int localHour(Date date) {
    const auto seconds = static_cast<std::time_t>(std::floor(secondsSince1970(date)));
    std::tm local{};
    if (!::localtime_r(&seconds, &local)) return 0;
    return local.tm_hour;
}

bool quiet(const SchedulerSettings::QuietHours& hours, int hour) {
    if (hours.end < hours.start) return hour >= hours.start || hour < hours.end;
    return hours.start <= hour && hour < hours.end;
}

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// The batches that have not returned, left ones included. Never destroyed: a batch
// may return while the process exits.
struct RunningBatches {
    std::mutex lock;
    std::condition_variable ended;
    int count = 0;

    void add() {
        std::lock_guard held(lock);
        ++count;
    }
    void remove() {
        {
            std::lock_guard held(lock);
            --count;
        }
        ended.notify_all();
    }
};

RunningBatches& runningBatches() {
    static auto* const all = new RunningBatches;
    return *all;
}

// Ends a loop's idle sleep when a batch it left returns: the files that batch held are
// free again, and its pass may have rested until one of its left batches returned.
class Wake {
public:
    void ring() {
        std::lock_guard held(lock_);
        if (sleeping_) {
            sleeping_->request_stop();
        } else {
            rung_ = true;
        }
    }
    // Sleeps for `span` unless rung meanwhile or since the last sleep, or `stop` is requested.
    void sleep(Clock& clock, std::chrono::duration<double> span, std::stop_token stop) {
        std::stop_source nap;
        {
            std::lock_guard held(lock_);
            if (std::exchange(rung_, false)) return;
            sleeping_ = nap;
        }
        {
            const std::stop_callback forward(stop, [&nap] { nap.request_stop(); });
            clock.sleepFor(span, nap.get_token());
        }
        std::lock_guard held(lock_);
        sleeping_.reset();
    }

private:
    std::mutex lock_;
    std::optional<std::stop_source> sleeping_;  // shares its state with the sleep's own source
    bool rung_ = false;
};

// One batch on its own thread; the thread owns everything it touches, so the loop may
// stop waiting for it.
struct Batch {
    const std::int64_t id = JobHolds::newBatch();
    std::stop_source stop;
    std::mutex lock;
    std::condition_variable_any done;
    bool returned = false;  // guarded by lock, as are the four below
    int finished = 0;
    std::string failure;
    bool handedFiles = false;  // a job query gave it files to read
    std::shared_ptr<Wake> wake;  // of the loop that left it running

    bool hasReturned() {
        std::lock_guard held(lock);
        return returned;
    }
    void gotFiles() {
        {
            std::lock_guard held(lock);
            handedFiles = true;
        }
        done.notify_all();
    }
};

std::shared_ptr<Batch> startBatch(std::shared_ptr<Worker> worker, int limit) {
    auto batch = std::make_shared<Batch>();
    runningBatches().add();
    try {
        std::thread([worker = std::move(worker), batch, limit] {
            platform::lowerCurrentThreadToUtility();
            int finished = 0;
            std::string failure;
            try {
                const JobHolds::BatchScope scope(batch->id, [&batch = *batch] { batch.gotFiles(); });
                finished = worker->runBatch(limit, batch->stop.get_token());
            } catch (...) {
                failure = describe(std::current_exception());
                finished = 0;
            }
            platform::FreeMemory::giveBack();  // what this batch freed is not held while the next runs
            std::shared_ptr<Wake> wake;
            {
                std::lock_guard held(batch->lock);
                batch->returned = true;
                batch->finished = finished;
                batch->failure = std::move(failure);
                wake = batch->wake;
            }
            batch->done.notify_all();
            if (wake) wake->ring();
            runningBatches().remove();
        }).detach();
    } catch (const std::system_error&) {
        runningBatches().remove();
        throw;
    }
    return batch;
}

using LeftBatches = std::map<std::string, std::vector<std::shared_ptr<Batch>>, std::less<>>;

// The pass of a batch left running that has not returned yet, if any.
std::optional<std::string> stillReading(const LeftBatches& left) {
    for (const auto& [name, batches] : left) {
        if (std::any_of(batches.begin(), batches.end(), [](const auto& batch) { return !batch->hasReturned(); })) {
            return name;
        }
    }
    return std::nullopt;
}

} // namespace

int Scheduler::batchesRunning() {
    auto& all = runningBatches();
    std::lock_guard held(all.lock);
    return all.count;
}

bool Scheduler::waitForBatches(std::chrono::milliseconds longest) {
    auto& all = runningBatches();
    std::unique_lock held(all.lock);
    return all.ended.wait_for(held, longest, [&all] { return all.count == 0; });
}

struct Scheduler::Shared {
    using SteadyTime = std::chrono::steady_clock::time_point;

    Shared(std::shared_ptr<Catalog> catalog, Workers workers, std::shared_ptr<Clock> clock, platform::PowerState power,
           Diagnostics& diagnostics)
        : catalog(std::move(catalog)),
          workers(std::move(workers)),
          clock(std::move(clock)),
          power(std::move(power)),
          diagnostics(diagnostics) {}

    const std::shared_ptr<Catalog> catalog;
    const Workers workers;
    const std::shared_ptr<Clock> clock;
    const platform::PowerState power;
    Diagnostics& diagnostics;
    BatchGate batchGate;

    mutable std::mutex lock;  // guards the fields below; held only to copy or assign
    SchedulerSettings settings;
    StatusCallback onStatus;

    SchedulerSettings currentSettings() const {
        std::lock_guard held(lock);
        return settings;
    }

    std::optional<std::string> pauseReason() const;
    // The order of cycle `cycle` (counted from 1).
    Workers orderOf(long cycle, const LastRan& lastRan) const;
    // Whether the gated passes ("speech", "faces") may run now.
    bool gateOpen(const Worker& worker) const;
    void report(const SchedulerStatus& status);
    void run(std::stop_token stop);
    // Runs one batch of `worker` and waits for it: its count of finished files, or none
    // when the batch was left to run on (too long, or the loop stopped first).
    // A batch left running rings `wake` when it returns.
    std::optional<int> runBatch(const std::shared_ptr<Worker>& worker, const std::string& name,
                                std::stop_token stop, std::vector<std::shared_ptr<Batch>>& left,
                                const std::shared_ptr<Wake>& wake);
};

Scheduler::Scheduler(std::shared_ptr<Catalog> catalog) : Scheduler(catalog, standardWorkers(catalog)) {}

Scheduler::Scheduler(std::shared_ptr<Catalog> catalog, Workers workers, std::shared_ptr<Clock> clock,
                     platform::PowerState power, Diagnostics& diagnostics)
    : shared_(std::make_shared<Shared>(std::move(catalog), std::move(workers), std::move(clock), std::move(power),
                                       diagnostics)) {
    platform::FreeMemory::limitPools();
}

Scheduler::~Scheduler() {
    using SteadyClock = std::chrono::steady_clock;
    // At quit this wait is bounded by itself: the exit's bound does not run meanwhile.
    const platform::ExitGate::BoundedWait bounded(analysesQuitWait);
    const auto deadline = SteadyClock::now() + analysesQuitWait;
    std::vector<Loop> loops;
    {
        std::lock_guard held(loopsLock_);
        closed_ = true;  // a status callback calling start() now must not leave a thread behind
        if (task_) loops.push_back(std::move(*std::exchange(task_, std::nullopt)));
        for (auto& loop : std::exchange(cancelled_, {})) loops.push_back(std::move(loop));
    }
    for (auto& loop : loops) {
        loop.thread.request_stop();
        // Joining the current thread would deadlock; that loop holds its own share
        // of the state and returns at its next stop check.
        if (loop.thread.get_id() == std::this_thread::get_id()) loop.thread.detach();
    }
    loops.clear();  // joins the others
    // Their batches and scene analyses were told to stop with them and end at their next
    // file or frame; left running, one could still be reading while the process tears
    // down its statics.
    const auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::max(deadline - SteadyClock::now(), SteadyClock::duration::zero()));
    };
    waitForBatches(left());
    SceneWorker::waitForAnalyses(left());
}

Catalog& Scheduler::catalog() noexcept { return *shared_->catalog; }

SchedulerSettings Scheduler::settings() const { return shared_->currentSettings(); }

void Scheduler::setSettings(const SchedulerSettings& settings) {
    std::lock_guard held(shared_->lock);
    shared_->settings = settings;
}

void Scheduler::setOnStatus(StatusCallback callback) {
    std::lock_guard held(shared_->lock);
    shared_->onStatus = std::move(callback);
}

void Scheduler::start() {
    joinEndedLoops();
    std::lock_guard held(loopsLock_);
    if (task_ || closed_) return;
    auto ended = std::make_shared<std::atomic<bool>>(false);
    task_.emplace(Loop{std::jthread([shared = shared_, ended](std::stop_token stop) {
                           shared->run(stop);
                           ended->store(true);
                       }),
                       ended});
}

void Scheduler::stop() {
    std::lock_guard held(loopsLock_);
    if (!task_) return;
    task_->thread.request_stop();
    cancelled_.push_back(std::move(*task_));
    task_.reset();
}

void Scheduler::poke() {
    shared_->diagnostics.note("background work restarted (new work may be ready)");
    stop();
    start();
}

void Scheduler::joinEndedLoops() {
    std::vector<Loop> ended;
    {
        std::lock_guard held(loopsLock_);
        auto split = std::stable_partition(cancelled_.begin(), cancelled_.end(),
                                           [](const Loop& loop) { return !loop.ended->load(); });
        std::move(split, cancelled_.end(), std::back_inserter(ended));
        cancelled_.erase(split, cancelled_.end());
    }
    // `ended` joins them as it goes out of scope; each has left its loop, so nothing waits.
}

std::optional<std::string> Scheduler::pauseReason() const { return shared_->pauseReason(); }

std::optional<std::string> Scheduler::Shared::pauseReason() const {
    const auto current = currentSettings();
    if (current.userPaused) return "Paused";
    if (power.thermalState() == platform::PowerState::Thermal::critical) return std::string(platform::SystemTexts::tooHot);
    if (power.onBattery()) {
        if (current.pauseWhileOnBattery) return "On battery";
        if (current.pauseOnBatteryBelow >= 1) {
            const auto percent = power.batteryPercent();
            if (percent && *percent < current.pauseOnBatteryBelow) {
                return "Battery below " + std::to_string(current.pauseOnBatteryBelow) + "%";
            }
        }
    }
    if (current.quietHours && quiet(*current.quietHours, localHour(clock->now()))) return "Quiet hours";
    return std::nullopt;
}

std::vector<std::string> Scheduler::fairOrder(const std::vector<std::string>& names, const LastRan& lastRan) {
    auto timeOf = [&](const std::string& name) {
        const auto found = lastRan.find(name);
        return found == lastRan.end() ? Date::min() : found->second;
    };
    auto ordered = names;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](const std::string& a, const std::string& b) { return timeOf(a) < timeOf(b); });
    return ordered;
}

Scheduler::Workers Scheduler::urgentFirst(const Workers& workers) {
    Workers urgent;
    Workers others;
    for (const auto& worker : workers) {
        bool isUrgent = false;
        try {
            isUrgent = worker->urgent();
        } catch (...) {
            isUrgent = false;  // a worker that cannot tell has nothing urgent
        }
        (isUrgent ? urgent : others).push_back(worker);
    }
    if (urgent.empty()) return workers;
    urgent.insert(urgent.end(), others.begin(), others.end());
    return urgent;
}

int Scheduler::batchLimit(std::string_view pass) {
    if (pass == "thumbnails" || pass == "embeddings" || pass == "meta") return largeBatchLimit;
    return batchLimitDefault;
}

Scheduler::Workers Scheduler::Shared::orderOf(long cycle, const LastRan& lastRan) const {
    Workers order;
    if (cycle % 2 == 0) {
        std::vector<std::string> names;
        for (const auto& worker : workers) names.push_back(worker->name());
        for (const auto& name : fairOrder(names, lastRan)) {
            const auto found = std::find_if(workers.begin(), workers.end(),
                                            [&](const auto& worker) { return worker->name() == name; });
            if (found != workers.end()) order.push_back(*found);
        }
    } else {
        order = workers;
    }
    return cycle % 4 == 0 ? order : urgentFirst(order);
}

bool Scheduler::Shared::gateOpen(const Worker& worker) const {
    const auto name = worker.name();
    const bool speech = name == "speech";
    if (!speech && name != "faces") return true;
    std::optional<std::string> enabled;
    try {
        enabled = catalog->setting(speech ? "speech_enabled" : "faces_enabled");
    } catch (...) {
        return false;  // an unreadable setting counts as not set
    }
    if (enabled != "1") return false;
    const auto models = catalog->paths().models();
    return speech ? SpeechModel::isInstalled(models) : FaceModel::isInstalled(models);
}

void Scheduler::Shared::report(const SchedulerStatus& status) {
    StatusCallback callback;
    {
        std::lock_guard held(lock);
        callback = onStatus;
    }
    if (!callback) return;
    try {
        callback(status);
    } catch (...) {
        // The client's trouble must not end the loop.
    }
}

std::optional<int> Scheduler::Shared::runBatch(const std::shared_ptr<Worker>& worker, const std::string& name,
                                               std::stop_token stop, std::vector<std::shared_ptr<Batch>>& left,
                                               const std::shared_ptr<Wake>& wake) {
    const auto batch = startBatch(worker, batchLimit(name));
    const std::stop_callback forward(stop, [batch] { batch->stop.request_stop(); });
    const auto patience = std::chrono::duration<double>(std::max(batchPatience.load(), 0.0));
    const auto giveUp = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(patience);
    std::unique_lock held(batch->lock);
    // A batch given files works on them from then on, however long it reads: said at once,
    // not left to the status before it (which may say there is nothing to do).
    bool told = false;
    while (batch->done.wait_until(held, stop, giveUp, [&] { return batch->returned || (batch->handedFiles && !told); }) &&
           !batch->returned) {
        told = true;
        held.unlock();
        report(SchedulerStatus::working(name, 0));
        held.lock();
    }
    if (!batch->returned && stop.stop_requested()) {
        // Told to stop, a batch returns at its next file; one stuck in a read is left.
        batch->done.wait_for(held, analysesQuitWait, [&] { return batch->returned; });
    }
    if (batch->returned) {
        if (!batch->failure.empty()) diagnostics.note(name + ": batch failed: " + batch->failure);
        return batch->finished;
    }
    batch->wake = wake;  // under the batch's lock, so a return from here on is heard
    held.unlock();
    if (stop.stop_requested()) return std::nullopt;
    // It runs on with the files it is reading; the others go to the next batch of the pass.
    catalog->letGoIdleJobs(batch->id);
    left.push_back(batch);
    const auto reading = diagnostics.inFlight();
    diagnostics.note(name + ": a batch is still reading after " + Diagnostics::span(patience.count()) +
                     "; the other files and passes go on" +
                     (reading.empty() ? std::string() : " (in flight: " + reading.front() + ")"));
    return std::nullopt;
}

void Scheduler::Shared::run(std::stop_token stop) {
    platform::lowerCurrentThreadToUtility();

    // Batches left running, by pass; told to stop when this loop ends.
    const auto wake = std::make_shared<Wake>();
    LeftBatches left;
    struct StopLeft {
        LeftBatches& left;
        ~StopLeft() {
            for (auto& [name, batches] : left) {
                for (auto& batch : batches) batch->stop.request_stop();
            }
        }
    } stopLeft{left};

    LastRan lastRan;
    // Rests and spans are kept in steady time, so a wall clock set back does not silence the loop.
    std::map<std::string, SteadyTime, std::less<>> skipUntil;
    int idleDelay = firstIdleDelay;
    long cycle = 0;

    while (!stop.stop_requested()) {
        if (const auto reason = pauseReason()) {
            diagnostics.setStatus("paused (" + *reason + ")");
            report(SchedulerStatus::paused(*reason));
            clock->sleepFor(pauseCheckInterval, stop);
            continue;
        }

        ++cycle;
        bool productive = false;
        bool paused = false;
        bool leftOne = false;  // its files not begun wait for the next batch, not for a rest
        for (const auto& worker : orderOf(cycle, lastRan)) {
            if (stop.stop_requested()) break;
            if (!gateOpen(*worker)) continue;
            const auto name = worker->name();
            if (const auto until = skipUntil.find(name); until != skipUntil.end() && until->second > clock->steadyNow()) {
                continue;
            }
            // Batches left earlier that have returned since: their files count now.
            auto& leftOfPass = left[name];
            for (auto it = leftOfPass.begin(); it != leftOfPass.end();) {
                if (!(*it)->hasReturned()) {
                    ++it;
                    continue;
                }
                if ((*it)->finished > 0) diagnostics.worked(name, (*it)->finished);
                it = leftOfPass.erase(it);
            }
            if (leftOfPass.size() >= std::size_t(maxLeftBatches)) continue;

            int finished = 0;
            SteadyTime started;
            {
                const BatchGate::Pass pass(batchGate, stop);
                if (!pass) break;  // cancelled while a batch of an earlier loop ran
                // The gate may have held us while a cancelled loop's batch ran; the
                // machine may have to rest by now.
                if (pauseReason()) {
                    paused = true;
                    break;
                }
                started = clock->steadyNow();
                std::optional<int> returned;
                try {
                    returned = runBatch(worker, name, stop, leftOfPass, wake);
                } catch (...) {
                    diagnostics.note(name + ": batch failed: " + describe(std::current_exception()));
                    returned = 0;
                }
                if (!returned) {  // left to run on: the next pass, and this one again next cycle
                    leftOne = true;
                    continue;
                }
                finished = *returned;
            }

            const auto ended = clock->steadyNow();
            if (ended - started > longBatch) {
                const double seconds = std::chrono::duration<double>(ended - started).count();
                diagnostics.note(name + ": one batch took " + Diagnostics::span(seconds) + " (" +
                                 std::to_string(std::max(finished, 0)) + " finished)");
            }
            if (finished > 0) {
                lastRan[name] = clock->now();
                diagnostics.worked(name, finished);
                diagnostics.setStatus("working");
                report(SchedulerStatus::working(name, finished));
                std::this_thread::yield();
                if (stop.stop_requested()) return;
                idleDelay = firstIdleDelay;
                productive = true;
                break;
            }
            skipUntil[name] = ended + std::chrono::duration_cast<std::chrono::steady_clock::duration>(emptyBatchRest);
        }
        // A pass at its most left batches is passed over, so leaving one cannot spin the loop.
        if (productive || paused || leftOne) continue;
        // A loop told to stop says nothing of this round: the fresh loop a poke started
        // looks again, and an idle from here could land after its first report and stand
        // for work it has just found.
        if (stop.stop_requested()) return;

        // A batch left reading still works on its files: nothing is up to date while it does.
        if (const auto reading = stillReading(left)) {
            diagnostics.setStatus("working");
            report(SchedulerStatus::working(*reading, 0));
        } else {
            diagnostics.setStatus("idle");
            report(SchedulerStatus::idle());
        }
        wake->sleep(*clock, std::chrono::seconds(idleDelay), stop);
        idleDelay = std::min(idleDelay * 2, longestIdleDelay);
    }
}

} // namespace pebblenook
