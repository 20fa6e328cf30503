#include "PebblenookCore/Drives/SystemVolumeSource.hpp"

#include "PebblenookCore/Catalog/Diagnostics.hpp"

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

} // namespace pebblenook
