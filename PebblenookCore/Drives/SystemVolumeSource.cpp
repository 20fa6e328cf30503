#include "PebblenookCore/Drives/SystemVolumeSource.hpp"

#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Drives/VolumeList.hpp"

#include <sys/sysmacros.h>

namespace pebblenook {

void SystemVolumeSource::start(Callback onMount, Callback onUnmount) {
    monitor_.onMount = std::move(onMount);
    monitor_.onUnmount = std::move(onUnmount);
    try {
        monitor_.start();
    } catch (const std::exception& error) {
        // Drives plugged in later are then not noticed; folders and rescans still work.
        Diagnostics::shared().note(std::string("volume monitor: cannot watch mounts: ") + error.what());
    }
}

void SystemVolumeSource::stop() { monitor_.stop(); }

std::optional<std::filesystem::path> SystemVolumeSource::mountedElsewhere(std::uint64_t device,
                                                                          const std::filesystem::path& besides) {
    // A device is listed once, at its first whole mount: the one whose end the monitor reports.
    for (const auto& entry : VolumeList::listed(platform::MountTable::read())) {
        if (makedev(entry.major, entry.minor) != device) continue;
        if (entry.mountPoint == besides) return std::nullopt;
        return entry.mountPoint;
    }
    return std::nullopt;
}

} // namespace pebblenook
