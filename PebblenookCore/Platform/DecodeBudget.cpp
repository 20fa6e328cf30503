/*
 * Keeps a process-wide pixel budget for decoders. take() and tryTake() check under lock_ whether a
 * request fits; grant() then records a Holder in holders_ and returns a Lease that points at it.
 * The Lease gives its room back through giveBack() on destruction or move-assignment, and
 * giveBack() erases the holder and wakes waiters on freed_. Only holders touched within stall_
 * count toward the sum, so waiters also recheck every 200 ms as stalled holders drop out. touch()
 * stores its time in an atomic and takes no lock.
 */
#include "PebblenookCore/Platform/DecodeBudget.hpp"

#include <algorithm>
#include <utility>

namespace pebblenook::platform {

namespace {
// Waiters look again this often for decoders that have stalled meanwhile, and for a stop.
constexpr auto recheck = std::chrono::milliseconds(200);
} // namespace

// The moved-from lease keeps no budget, so its destructor gives nothing back.
DecodeBudget::Lease::Lease(Lease&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), holder_(std::move(other.holder_)) {}

DecodeBudget::Lease& DecodeBudget::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        // The room held so far is given back before taking over the other's.
        release();
        budget_ = std::exchange(other.budget_, nullptr);
        holder_ = std::move(other.holder_);
    }
    return *this;
}

DecodeBudget::Lease::~Lease() { release(); }

void DecodeBudget::Lease::touch() noexcept {
    // Stores the clock's tick count; counted() rebuilds a time_point from it.
    if (holder_) holder_->lastTouch.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}

void DecodeBudget::Lease::release() noexcept {
    if (budget_ && holder_) budget_->giveBack(holder_.get());
    budget_ = nullptr;
    holder_.reset();
}

DecodeBudget::DecodeBudget(std::int64_t pixels, Clock::duration stall) : pixels_(pixels), stall_(stall) {}

DecodeBudget& DecodeBudget::shared() {
    // Never destroyed: a batch left reading may end its decode while the process exits.
    static auto* const budget = new DecodeBudget;
    return *budget;
}

std::int64_t DecodeBudget::counted(Clock::time_point now) const {
    std::int64_t sum = 0;
    for (const auto& holder : holders_) {
        const Clock::time_point touched{Clock::duration(holder->lastTouch.load(std::memory_order_relaxed))};
        // Example: with a 10 s stall, a holder touched 12 s ago adds nothing and one touched 3 s
        // ago adds its pixels.
        if (now - touched < stall_) sum += holder->pixels;
    }
    return sum;
}

bool DecodeBudget::fits(std::int64_t pixels, Clock::time_point now) const {
    const auto thread = std::this_thread::get_id();
    if (std::any_of(holders_.begin(), holders_.end(), [thread](const auto& holder) { return holder->thread == thread; })) {
        return true;
    }
    const auto inUse = counted(now);
    // With nothing counted, any request fits, even one larger than pixels_. Otherwise, example
    // with the default 12,441,600: a 4K lease of 8,294,400 lets an HD one of 2,073,600 in but not
    // a second 4K one.
    return inUse == 0 || inUse + pixels <= pixels_;
}

DecodeBudget::Lease DecodeBudget::grant(std::int64_t pixels, Clock::time_point now) {
    auto holder = std::make_shared<Lease::Holder>();
    holder->pixels = pixels;
    holder->thread = std::this_thread::get_id();
    holder->lastTouch.store(now.time_since_epoch().count(), std::memory_order_relaxed);
    holders_.push_back(holder);
    return Lease(this, std::move(holder));
}

std::optional<DecodeBudget::Lease> DecodeBudget::take(std::int64_t pixels, const std::function<bool()>& interrupted) {
    // At least 1, so every lease makes inUse non-zero while it counts.
    pixels = std::max<std::int64_t>(pixels, 1);
    std::unique_lock held(lock_);
    for (;;) {
        if (interrupted && interrupted()) return std::nullopt;
        const auto now = Clock::now();
        if (fits(pixels, now)) return grant(pixels, now);
        // Woken by giveBack or setStall, or after recheck, since a holder going stale notifies no
        // one.
        freed_.wait_for(held, recheck);
    }
}

std::optional<DecodeBudget::Lease> DecodeBudget::tryTake(std::int64_t pixels) {
    pixels = std::max<std::int64_t>(pixels, 1);
    std::lock_guard held(lock_);
    const auto now = Clock::now();
    if (!fits(pixels, now)) return std::nullopt;
    return grant(pixels, now);
}

std::int64_t DecodeBudget::pixelsInUse() const {
    std::lock_guard held(lock_);
    return counted(Clock::now());
}

void DecodeBudget::setStall(Clock::duration stall) {
    {
        std::lock_guard held(lock_);
        stall_ = stall;
    }
    freed_.notify_all();  // a shorter stall may leave room for a waiter now
}

void DecodeBudget::giveBack(const Lease::Holder* holder) noexcept {
    {
        std::lock_guard held(lock_);
        // Matched by address, so only that lease's entry goes.
        std::erase_if(holders_, [holder](const auto& each) { return each.get() == holder; });
    }
    freed_.notify_all();
}

} // namespace pebblenook::platform
