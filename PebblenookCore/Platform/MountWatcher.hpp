#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace pebblenook::platform {

// Calls `onChange` on its own thread after every change of this process's mount
// table (libmount's monitor of /proc/self/mountinfo). Changes that come close
// together may be reported once. Stops and joins in its destructor.
class MountWatcher {
public:
    // Starts watching at once; throws std::system_error when the table cannot be watched.
    explicit MountWatcher(std::function<void()> onChange);
    ~MountWatcher();
    MountWatcher(const MountWatcher&) = delete;
    MountWatcher& operator=(const MountWatcher&) = delete;

private:
    struct Monitor;
    void run(std::stop_token stop);

    std::function<void()> onChange_;
    std::unique_ptr<Monitor> monitor_;
    int wakeFd_ = -1;
    std::jthread thread_;
};

} // namespace pebblenook::platform
