#include "PebblenookCore/Drives/VolumeMonitor.hpp"

#include "PebblenookCore/Drives/VolumeList.hpp"
#include "PebblenookCore/Platform/MountWatcher.hpp"

#include <algorithm>

namespace pebblenook {

VolumeMonitor::VolumeMonitor() = default;

VolumeMonitor::~VolumeMonitor() { stop(); }

void VolumeMonitor::start() {
    if (watcher_) return;
    // Watching starts before the first reading, so no change falls between them;
    // a change seen meanwhile waits for the lock until that reading is in place.
    std::lock_guard lock(lock_);
    watcher_ = std::make_unique<platform::MountWatcher>([this] { refresh(); });
    table_ = platform::MountTable::read();
}

void VolumeMonitor::stop() { watcher_.reset(); }

void VolumeMonitor::refresh() {
    std::lock_guard lock(lock_);
    auto table = platform::MountTable::read();
    const auto changes = diff(table_, table);
    table_ = std::move(table);
    for (const auto& url : changes.unmounted) {
        if (onUnmount) onUnmount(url);
    }
    for (const auto& url : changes.mounted) {
        if (onMount) onMount(url);
    }
}

VolumeMonitor::Changes VolumeMonitor::diff(const platform::MountTable& before, const platform::MountTable& after) {
    const auto old = VolumeList::listed(before);
    const auto now = VolumeList::listed(after);
    const auto sameMount = [](const platform::MountTable::Entry& a, const platform::MountTable::Entry& b) {
        return a.mountId == b.mountId && a.mountPoint == b.mountPoint;
    };
    Changes changes;
    for (const auto& entry : old) {
        if (std::none_of(now.begin(), now.end(), [&](const auto& e) { return sameMount(e, entry); })) {
            changes.unmounted.push_back(entry.mountPoint);
        }
    }
    for (const auto& entry : now) {
        if (std::none_of(old.begin(), old.end(), [&](const auto& e) { return sameMount(e, entry); })) {
            changes.mounted.push_back(entry.mountPoint);
        }
    }
    return changes;
}

} // namespace pebblenook
