#include "PebblenookCore/Drives/VolumeList.hpp"

#include "PebblenookCore/Platform/NetworkFileSystem.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

namespace pebblenook::VolumeList {

namespace {

constexpr std::array<std::string_view, 26> pseudoTypes = {
    "proc",      "sysfs",     "devtmpfs", "devpts",     "cgroup",   "cgroup2",     "securityfs",
    "debugfs",   "tracefs",   "pstore",   "bpf",        "configfs", "fusectl",     "mqueue",
    "hugetlbfs", "autofs",    "binfmt_misc", "efivarfs", "selinuxfs", "rpc_pipefs", "nsfs",
    "ramfs",     "swap",      "nfsd",     "fuse.gvfsd-fuse", "fuse.portal",
};

bool isUnder(const std::filesystem::path& path, std::string_view folder) {
    const auto text = path.string();
    return text == folder || (text.size() > folder.size() && text.starts_with(folder) && text[folder.size()] == '/');
}

bool isSystemFolder(const std::filesystem::path& mountPoint) {
    if (isUnder(mountPoint, "/run/media")) return false;  // where desktops mount removable disks
    for (const auto folder : {"/proc", "/sys", "/dev", "/run", "/snap", "/var/lib/docker"}) {
        if (isUnder(mountPoint, folder)) return true;
    }
    return false;
}

} // namespace

bool isPseudoFileSystem(std::string_view type) {
    return std::find(pseudoTypes.begin(), pseudoTypes.end(), type) != pseudoTypes.end();
}

std::vector<platform::MountTable::Entry> listed(const platform::MountTable& table) {
    // A mount point mounted over again shows only its topmost file system.
    std::set<int> hidden;
    {
        std::set<std::string> seen;
        for (auto it = table.entries().rbegin(); it != table.entries().rend(); ++it) {
            if (!seen.insert(it->mountPoint.lexically_normal().string()).second) hidden.insert(it->mountId);
        }
    }
    std::vector<platform::MountTable::Entry> out;
    std::set<std::pair<unsigned, unsigned>> devices;
    for (const auto& entry : table.entries()) {
        if (hidden.count(entry.mountId) || isPseudoFileSystem(entry.fileSystemType)) continue;
        if (isSystemFolder(entry.mountPoint.lexically_normal())) continue;
        const bool network = platform::isNetworkFileSystem(entry.fileSystemType);
        if (!network && !entry.source.starts_with("/dev/")) continue;  // tmpfs, overlay and other memory or stacked file systems
        // A folder of a volume bound to a mount point of its own is not the volume, though it is on its device.
        if (!entry.mountsWholeFileSystem()) continue;
        if (!devices.insert({entry.major, entry.minor}).second) continue;
        out.push_back(entry);
    }
    return out;
}

} // namespace pebblenook::VolumeList
