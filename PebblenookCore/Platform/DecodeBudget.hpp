#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace pebblenook::platform {

// The room for video decoders across the process, in pixels of a frame times the
// decoder's threads. A decoder holds several frames of its size (references,
// reordering) and each thread more, a 4K one tens of megabytes; previews are made up
// to eight files at a time and scenes read two at a time, so large clips side by side
// would multiply that. A decoder waits for room unless nothing else is decoding or its
// thread holds room already (it would wait on itself). One whose reads stalled stops
// counting after a while, so a read that never returns holds up only its own file.
class DecodeBudget {
public:
    using Clock = std::chrono::steady_clock;
    // One 4K decoder on one thread and an HD one on two, or three HD ones.
    static constexpr std::int64_t defaultPixels = 3840LL * 2160 + 2LL * 1920 * 1080;
    static constexpr Clock::duration defaultStall = std::chrono::seconds(10);

    // Room held for one decoder, given back when the lease ends.
    class Lease {
    public:
        Lease() = default;
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&& other) noexcept;
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        // The decoder made progress (a read returned): it counts again.
        void touch() noexcept;

    private:
        friend class DecodeBudget;
        struct Holder {
            std::int64_t pixels = 0;
            std::thread::id thread;
            std::atomic<Clock::rep> lastTouch{0};
        };
        Lease(DecodeBudget* budget, std::shared_ptr<Holder> holder) : budget_(budget), holder_(std::move(holder)) {}
        void release() noexcept;

        DecodeBudget* budget_ = nullptr;
        std::shared_ptr<Holder> holder_;
    };

    explicit DecodeBudget(std::int64_t pixels = defaultPixels, Clock::duration stall = defaultStall);
    DecodeBudget(const DecodeBudget&) = delete;
    DecodeBudget& operator=(const DecodeBudget&) = delete;

    // The process's budget; lives to the end of the process.
    static DecodeBudget& shared();

    // Waits for room of `pixels`; none when `interrupted` answered true first.
    std::optional<Lease> take(std::int64_t pixels, const std::function<bool()>& interrupted = {});
    // Room now, or none.
    std::optional<Lease> tryTake(std::int64_t pixels);
    // The pixels of the leases that count now (their decoders have not stalled).
    std::int64_t pixelsInUse() const;

    // How long a decoder's reads may stall before it stops counting.
    void setStall(Clock::duration stall);

private:
    std::int64_t counted(Clock::time_point now) const;             // under lock_
    bool fits(std::int64_t pixels, Clock::time_point now) const;  // under lock_
    Lease grant(std::int64_t pixels, Clock::time_point now);      // under lock_
    void giveBack(const Lease::Holder* holder) noexcept;

    const std::int64_t pixels_;
    mutable std::mutex lock_;
    Clock::duration stall_;  // guarded by lock_
    std::condition_variable freed_;
    std::vector<std::shared_ptr<Lease::Holder>> holders_;  // guarded by lock_
};

} // namespace pebblenook::platform
