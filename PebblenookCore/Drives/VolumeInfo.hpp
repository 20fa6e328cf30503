#pragma once

#include "PebblenookCore/Platform/MountTable.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pebblenook {

// The facts of one mounted volume, or of a folder catalogued as a drive. Every
// decision about a volume (skip it, match it, store it) is taken on one of these.
// Probes touch no shared state, never throw and may run on any thread.
struct VolumeInfo {
    std::filesystem::path url;
    std::string name;
    // The file system's UUID; "net:" plus the share's address for a network share without one.
    std::optional<std::string> uuid;
    // The format as users know it ("ext4", "NTFS", "SMB"); stable across mounts.
    std::string filesystem;
    std::int64_t totalBytes = 0;
    std::int64_t availableBytes = 0;
    bool isInternal = false;
    bool isRemovable = false;
    bool isRoot = false;
    bool isNetwork = false;
    // The share's address for remounting, without user name and password.
    std::optional<std::string> remoteURL;
    bool isTimeMachine = false;
    bool isInstallerImage = false;
    // The device number the system gave `url` when it was probed (st_dev); none when unknown.
    // A walk of the drive reads the volume only while its root is on this device.
    std::optional<std::uint64_t> device;
    // Where `url` leads, which no mount or boot changes: the identifier of its file system (its
    // UUID, or "net:" and a share's address; none when it has none) and the folder of that file
    // system it leads to (the mount table's root of its mount joined with the path below the
    // mount point: "/" for a volume mounted whole). A folder drive keeps these of its folder.
    std::optional<std::string> fsId;
    std::optional<std::string> fsRoot;

    bool isExternal() const { return !isRoot && (isNetwork || !isInternal); }
    std::int64_t usedBytes() const { return totalBytes > availableBytes ? totalBytes - availableBytes : 0; }

    bool operator==(const VolumeInfo&) const = default;

    // Probes the volume that holds `url`; none when its facts cannot be read or it
    // is a kernel file system no user browses (proc, sysfs and the like).
    static std::optional<VolumeInfo> probe(const std::filesystem::path& url);
    // The same probe against a given mount table.
    static std::optional<VolumeInfo> probe(const std::filesystem::path& url, const platform::MountTable& table);
    // A folder catalogued as a drive: the volume itself when the folder is its root.
    static std::optional<VolumeInfo> forFolder(const std::filesystem::path& folder);
    // The mount point of a whole volume; a folder of one bound to a mount point of its own is not.
    static bool isVolumeRoot(const std::filesystem::path& url);
    static bool looksLikeTimeMachine(const std::filesystem::path& url, std::string_view name);
    // True when the volume at `url` lives on a loop device (a mounted image file).
    static bool isDiskImage(const std::filesystem::path& url);
    // The URL without user name and password and with its host in lower case;
    // none when it does not take apart as scheme://host/path.
    static std::optional<std::string> stripUser(std::string_view url);
    // Mount points of the volumes a file manager shows, in mount order.
    static std::vector<std::filesystem::path> mountedURLs();
    static std::vector<VolumeInfo> mounted();
    // The same from one given reading of the mount table.
    static std::vector<VolumeInfo> mounted(const platform::MountTable& table);
};

} // namespace pebblenook

template <>
struct std::hash<pebblenook::VolumeInfo> {
    std::size_t operator()(const pebblenook::VolumeInfo& volume) const noexcept;
};
