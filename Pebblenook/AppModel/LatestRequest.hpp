#pragma once

#include <cstdint>

namespace pebblenook::app {

// Tags the background reads of one kind so that only the answer to the newest
// request is applied: a slow answer to an older request arrives later and is
// dropped. Main thread only.
class LatestRequest {
public:
    using Ticket = std::uint64_t;

    // A ticket for a new request; every earlier ticket stops being current.
    Ticket next() noexcept { return ++latest_; }
    bool isCurrent(Ticket ticket) const noexcept { return ticket == latest_; }
    // No answer outstanding now is current any more.
    void dropPending() noexcept { ++latest_; }

private:
    Ticket latest_ = 0;
};

} // namespace pebblenook::app
