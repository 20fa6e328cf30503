#pragma once

#include <chrono>
#include <cstdlib>
#include <string_view>

namespace pebblenook::platform {

// Work that uses objects a library keeps for the whole process, which exit() destroys:
// OpenCV keeps its layer registry and its thread pool's state in such objects, and a
// thread left loading or running a model as the process exits would use them freed.
// When the main thread exits (main returns, or it calls std::exit), it first waits for
// the passes in progress, before any object with static storage goes; a pass asked for
// after that never begins, its thread kept waiting until the process ends.
//
// That wait is bounded: a pass held across a read that never returns (a network home
// whose server went away) must not keep the process alive once its windows are gone.
// Past `longestWait` the process writes one line to its log and ends at once, running
// nothing more of the exit, with `abandonedStatus`. The bound counts from beginExit()
// when it was called, else from the main thread's exit, and stands still during the
// exit's waits that have a bound of their own (BoundedWait).
class ExitGate {
public:
    // The exit begins now, ahead of waits that come before the main thread's exit and have
    // no bound of their own (a Qt thread pool's end waits for its tasks): from here the
    // process ends within longestWait, as above, whatever it still waits for. Once.
    static void beginExit() noexcept;

    static constexpr std::chrono::seconds longestWait{5};
    // Gives this process's exit `longest` in place of longestWait. Tests on a loaded machine,
    // where an orderly quit can outlast the bound with nothing stuck, take it long.
    static void setLongestWait(std::chrono::seconds longest) noexcept;
    static constexpr int abandonedStatus = EXIT_FAILURE;
    // How long the process waits for its log line before it ends anyway: the log may lie
    // on the same unanswering server.
    static constexpr std::chrono::seconds longestNote{1};

    // Where the line goes: a plain function, called on a thread of its own. The last one
    // given is used; none writes nothing.
    using Note = void (*)(std::string_view line);
    static void noteAbandonedExitWith(Note note) noexcept;

    // Held across a wait of the exit that has a bound of its own (the background loop's wait
    // for its batches): work that ends within that bound must not have the process ended
    // as abandoned. Time spent inside, up to `longest`, is added to the exit's bound; so
    // the exit still ends within longestWait plus the waits' own bounds.
    class BoundedWait {
    public:
        explicit BoundedWait(std::chrono::milliseconds longest) noexcept;
        ~BoundedWait();
        BoundedWait(const BoundedWait&) = delete;
        BoundedWait& operator=(const BoundedWait&) = delete;

    private:
        std::chrono::steady_clock::time_point began_;
        std::chrono::steady_clock::duration longest_;
    };

    // Held while the work runs. A thread that holds one may take more.
    class Pass {
    public:
        Pass();
        ~Pass();
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
    };
};

} // namespace pebblenook::platform
