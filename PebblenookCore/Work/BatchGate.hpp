#pragma once

#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace pebblenook {

// Lets one batch run at a time across the loops of one scheduler, so a loop
// started by a poke waits for the cancelled loop's batch to return before it
// touches the same files. Waiting ends early on a stop request.
class BatchGate {
public:
    // Waits until no batch runs, then marks one running; false when `stop` was requested first.
    bool enter(std::stop_token stop);
    void leave();

    // Enters on construction and leaves on destruction when it got in.
    class Pass {
    public:
        Pass(BatchGate& gate, std::stop_token stop) : gate_(gate), entered_(gate.enter(std::move(stop))) {}
        ~Pass() {
            if (entered_) gate_.leave();
        }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

        explicit operator bool() const noexcept { return entered_; }

    private:
        BatchGate& gate_;
        bool entered_;
    };

private:
    std::mutex lock_;
    std::condition_variable_any changed_;
    bool busy_ = false;
};

} // namespace pebblenook
