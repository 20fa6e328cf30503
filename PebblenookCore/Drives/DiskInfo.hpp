#pragma once

#include "PebblenookCore/Platform/UDisksHealth.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace pebblenook {

// What the system knows about the disk behind a mount path. Each fact is absent
// unless it was reported.
struct DiskInfo {
    std::optional<std::string> smartStatus;   // "Verified" or "Failing"
    std::optional<std::string> mediaName;     // the disk's model
    std::optional<std::string> protocolName;  // the bus: "USB", "SATA", "NVMe"...
    std::optional<bool> solidState;

    bool operator==(const DiskInfo&) const = default;

    // Where the facts come from; tests hand in trees and programs of their own.
    struct Sources {
        std::filesystem::path sysfs = "/sys";
        std::filesystem::path mountTable = "/proc/self/mountinfo";
        std::filesystem::path devices = "/dev";
        // None: the installed smartctl, when there is one.
        std::optional<std::filesystem::path> smartctl;
        std::chrono::milliseconds smartctlTimeout = std::chrono::seconds(10);
        // Who asks: root opens the disk with smartctl; anyone else asks the UDisks2
        // daemon, and smartctl only when no daemon answers. None: the running process.
        std::optional<bool> asRoot;
        // None: the UDisks2 daemon on the system bus.
        std::function<platform::UDisksHealth::Answer(dev_t)> udisks;
    };

    // The facts of the disk that holds `mountPath` (a mount point or any folder in
    // it). None when no disk stands behind it (network shares, memory file systems)
    // or sysfs does not say which. Blocks while smartctl or the daemon is asked, at
    // most its time-out.
    static std::optional<DiskInfo> read(const std::string& mountPath);
    static std::optional<DiskInfo> read(const std::string& mountPath, const Sources& sources);
};

} // namespace pebblenook
