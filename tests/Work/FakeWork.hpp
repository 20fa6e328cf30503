#pragma once

#include "PebblenookCore/Catalog/Clock.hpp"
#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Work/Scheduler.hpp"
#include "PebblenookCore/Work/SchedulerStatus.hpp"
#include "PebblenookCore/Work/Worker.hpp"

#include "Support/FakeClock.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace pebblenook {

inline void PrintTo(const SchedulerStatus& status, std::ostream* out) {
    if (const auto* working = status.asWorking()) {
        *out << "working(" << working->pass << ", " << working->done << ")";
    } else if (const auto* paused = status.asPaused()) {
        *out << "paused(" << paused->reason << ")";
    } else {
        *out << "idle";
    }
}

namespace test {

// A moment with the given local wall-clock hour and minute.
inline Date localTime(int hour, int minute = 0) {
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 5;
    local.tm_mday = 1;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_isdst = -1;
    return dateFromSeconds(double(std::mktime(&local)));
}

// Lets the loop run freely until the test has seen enough, then holds it there:
// park() blocks the loop's thread until its stop is requested (by destroying the
// scheduler), and waitParked() blocks the test until the loop got there.
class Parking {
public:
    void park(std::stop_token stop) {
        std::unique_lock held(lock_);
        parked_ = true;
        changed_.notify_all();
        changed_.wait(held, stop, [] { return false; });
    }

    [[nodiscard]] bool waitParked() {
        std::unique_lock held(lock_);
        return changed_.wait_for(held, std::chrono::seconds(60), [this] { return parked_; });
    }

private:
    std::mutex lock_;
    std::condition_variable_any changed_;
    bool parked_ = false;
};

// A clock that only moves when told: sleeps return at once, having moved the time
// past them, and are recorded in seconds. A sleep numbered with parkAt() (counted
// from 1) parks the loop instead. set() moves the wall clock alone, as a user
// setting the system time does; advance() and sleeps move steady time as well.
class FakeInstantClock final : public Clock {
public:
    explicit FakeInstantClock(Date start = localTime(12)) : now_(start) {}

    Date now() const override {
        std::lock_guard held(lock_);
        return now_;
    }

    std::chrono::steady_clock::time_point steadyNow() const override {
        std::lock_guard held(lock_);
        return steady_;
    }

    void advance(double seconds) {
        std::lock_guard held(lock_);
        now_ += std::chrono::duration<double>(seconds);
        steady_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    }

    void set(Date date) {
        std::lock_guard held(lock_);
        now_ = date;
    }

    // A sleep until a wall-clock deadline lasts until the wall clock gets there, even
    // when onSleep() set the clock back after the deadline was taken.
    bool sleepUntil(Date deadline, std::stop_token stop) override {
        return sleep([this, deadline] { return (deadline - now()).count(); }, stop);
    }
    bool sleepFor(std::chrono::duration<double> span, std::stop_token stop) override {
        return sleep([span] { return span.count(); }, stop);
    }

    std::vector<double> sleeps() const {
        std::lock_guard held(lock_);
        return sleeps_;
    }

    // Set up before the loop starts.
    Parking& parkAt(std::size_t sleep) { return parkings_[sleep]; }

    // Called on the loop's thread with the number of the sleep, before it is taken.
    std::function<void(std::size_t)> onSleep;

private:
    bool sleep(const std::function<double()>& length, const std::stop_token& stop) {
        std::size_t count;
        {
            std::lock_guard held(lock_);
            sleeps_.push_back(0);
            count = sleeps_.size();
        }
        if (onSleep) onSleep(count);
        const double seconds = length();
        {
            std::lock_guard held(lock_);
            sleeps_[count - 1] = seconds;
        }
        if (const auto found = parkings_.find(count); found != parkings_.end()) found->second.park(stop);
        if (count > 10000) runaway_.park(stop);
        if (stop.stop_requested()) return false;
        if (seconds > 0) advance(seconds);
        return true;
    }

    mutable std::mutex lock_;
    Date now_;
    std::chrono::steady_clock::time_point steady_;
    std::vector<double> sleeps_;
    std::map<std::size_t, Parking> parkings_;
    Parking runaway_;
};

// Sets how long the loop waits for a batch, for one test.
class BatchPatience {
public:
    explicit BatchPatience(double seconds) : saved_(Scheduler::batchPatience.load()) {
        Scheduler::batchPatience = seconds;
    }
    ~BatchPatience() { Scheduler::batchPatience = saved_; }
    BatchPatience(const BatchPatience&) = delete;
    BatchPatience& operator=(const BatchPatience&) = delete;

private:
    double saved_;
};

// A diagnostics log of its own in a temporary folder, whose heartbeat never beats
// (its clock stands still), read back as messages without their time stamps.
class DiagnosticsLog {
public:
    DiagnosticsLog() { diagnostics.attach(dir_.path(), "tests"); }

    std::vector<std::string> lines() const {
        std::vector<std::string> messages;
        std::ifstream in(dir_.path() / Diagnostics::logName);
        constexpr std::size_t stampLength = std::string_view("yyyy-MM-dd HH:mm:ss  ").size();
        for (std::string line; std::getline(in, line);) {
            if (line.size() < stampLength || line.find("---- launched ") != std::string::npos) continue;
            messages.push_back(line.substr(stampLength));
        }
        return messages;
    }

private:
    TempDirectory dir_{"pebblenook-log"};
    std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();

public:
    Diagnostics diagnostics{clock_};
};

// Everything the fake workers and the status callback saw, in order.
class Journal {
public:
    void add(std::string entry) {
        std::lock_guard held(lock_);
        entries_.push_back(std::move(entry));
    }
    void add(const SchedulerStatus& status) {
        std::lock_guard held(lock_);
        statuses_.push_back(status);
    }
    std::vector<std::string> entries() const {
        std::lock_guard held(lock_);
        return entries_;
    }
    std::vector<SchedulerStatus> statuses() const {
        std::lock_guard held(lock_);
        return statuses_;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::string> entries_;
    std::vector<SchedulerStatus> statuses_;
};

// A worker whose batches run a script. Every call is written to the journal as
// its name; `batch` gets the limit, the stop token and the number of the call.
class FakeWorker final : public Worker {
public:
    using Batch = std::function<int(int limit, std::stop_token stop, int call)>;

    FakeWorker(std::string name, Journal& journal, Batch batch, bool urgent = false)
        : name_(std::move(name)), journal_(journal), batch_(std::move(batch)), urgent_(urgent) {}

    std::string name() const override { return name_; }

    int runBatch(int limit, std::stop_token stop) override {
        journal_.add(name_);
        return batch_(limit, std::move(stop), ++calls_);
    }

    bool urgent() const override { return urgent_; }

private:
    std::string name_;
    Journal& journal_;
    Batch batch_;
    bool urgent_;
    int calls_ = 0;
};

} // namespace test
} // namespace pebblenook
