#pragma once

#include "PebblenookCore/Platform/MountTable.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace pebblenook {

namespace platform {
class MountWatcher;
}

// Turns changes of the mount table into mount and unmount callbacks for the
// volumes a file manager would show. The callbacks run on the monitor's own
// thread, one at a time, unmounts of a change before its mounts; the receiver
// moves slow work elsewhere. Set both callbacks before start().
class VolumeMonitor {
public:
    struct Changes {
        std::vector<std::filesystem::path> mounted;
        std::vector<std::filesystem::path> unmounted;
    };

    std::function<void(const std::filesystem::path&)> onMount;
    std::function<void(const std::filesystem::path&)> onUnmount;

    VolumeMonitor();
    ~VolumeMonitor();
    VolumeMonitor(const VolumeMonitor&) = delete;
    VolumeMonitor& operator=(const VolumeMonitor&) = delete;

    // Starts listening (a second call does nothing). Volumes already mounted are not reported.
    // Throws std::system_error when the mount table cannot be watched.
    void start();
    // Stops listening; no callback runs after it returns. Call it from a thread other than a callback's.
    void stop();

    // The listed volumes that came and went between two tables; a volume mounted
    // again at the same place counts as gone and back.
    static Changes diff(const platform::MountTable& before, const platform::MountTable& after);

private:
    void refresh();

    std::mutex lock_;  // guards table_ and serialises the callbacks
    platform::MountTable table_;
    std::unique_ptr<platform::MountWatcher> watcher_;
};

} // namespace pebblenook
