#pragma once

#include <cstdint>

namespace pebblenook::app {

// How far the scene scan and the transcript of one clip have come, as the
// catalogue's pass columns record them.
struct ClipScans {
    enum class State {
        toDo,
        done,
        // Skipped, failed, or nothing found to store (audio has no scene scan).
        skipped,
    };

    // Until the row is read, both count as still to come.
    State scenes = State::toDo;
    State speech = State::toDo;

    bool operator==(const ClipScans&) const = default;

    // The pass column's value: 0 to do, 1 done, 2 skipped or failed.
    static State of(std::int64_t pass) noexcept {
        return pass == 0 ? State::toDo : pass == 1 ? State::done : State::skipped;
    }
};

} // namespace pebblenook::app
