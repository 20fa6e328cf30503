#pragma once

#include <chrono>
#include <filesystem>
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
    };

    // The facts of the disk that holds `mountPath` (a mount point or any folder in
    // it). None when no disk stands behind it (network shares, memory file systems)
    // or sysfs does not say which. Blocks while smartctl runs, at most its time-out.
    static std::optional<DiskInfo> read(const std::string& mountPath);
    static std::optional<DiskInfo> read(const std::string& mountPath, const Sources& sources);
};

} // namespace pebblenook
