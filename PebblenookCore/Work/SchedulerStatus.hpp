#pragma once

#include <string>
#include <variant>

namespace pebblenook {

// What the background loop last decided, as it reports it to its client.
class SchedulerStatus {
public:
    // A batch of `pass` finished `done` files (that batch alone), or 0: a batch of it
    // is reading the files it was given.
    struct Working {
        std::string pass;
        int done = 0;
        bool operator==(const Working&) const = default;
    };
    struct Paused {
        std::string reason;
        bool operator==(const Paused&) const = default;
    };
    // A cycle in which no worker finished anything.
    struct Idle {
        bool operator==(const Idle&) const = default;
    };

    static SchedulerStatus working(std::string pass, int done) { return SchedulerStatus(Working{std::move(pass), done}); }
    static SchedulerStatus paused(std::string reason) { return SchedulerStatus(Paused{std::move(reason)}); }
    static SchedulerStatus idle() { return SchedulerStatus(Idle{}); }

    const std::variant<Working, Paused, Idle>& value() const noexcept { return value_; }
    const Working* asWorking() const noexcept { return std::get_if<Working>(&value_); }
    const Paused* asPaused() const noexcept { return std::get_if<Paused>(&value_); }
    bool isIdle() const noexcept { return std::holds_alternative<Idle>(value_); }

    bool operator==(const SchedulerStatus&) const = default;

private:
    explicit SchedulerStatus(std::variant<Working, Paused, Idle> value) : value_(std::move(value)) {}

    std::variant<Working, Paused, Idle> value_;
};

} // namespace pebblenook
