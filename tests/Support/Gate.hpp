#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace pebblenook::test {

// Holds a thread at one point until the test lets it go.
class Gate {
public:
    void pass() {
        std::unique_lock held(lock_);
        reached_ = true;
        changed_.notify_all();
        changed_.wait(held, [&] { return open_; });
    }
    // The limit only keeps a broken build from hanging.
    bool reached() {
        std::unique_lock held(lock_);
        return changed_.wait_for(held, std::chrono::seconds(60), [&] { return reached_; });
    }
    void open() {
        std::lock_guard held(lock_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool reached_ = false, open_ = false;
};

} // namespace pebblenook::test
