#pragma once

namespace pebblenook::platform {

// Work that uses objects a library keeps for the whole process, which exit() destroys:
// OpenCV keeps its layer registry and its thread pool's state in such objects, and a
// thread left loading or running a model as the process exits would use them freed.
// When the main thread exits (main returns, or it calls std::exit), it first waits for
// the passes in progress, before any object with static storage goes; a pass asked for
// after that never begins, its thread kept waiting until the process ends.
class ExitGate {
public:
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
