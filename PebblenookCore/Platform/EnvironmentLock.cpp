#include "PebblenookCore/Platform/EnvironmentLock.hpp"

namespace pebblenook::platform {

std::mutex& environmentLock() {
    // Never destroyed: a child may be spawned by a thread still running at exit.
    static auto* const lock = new std::mutex;
    return *lock;
}

} // namespace pebblenook::platform
