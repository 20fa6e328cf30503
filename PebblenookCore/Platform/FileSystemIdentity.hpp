#pragma once

#include "PebblenookCore/Platform/MountTable.hpp"

#include <optional>
#include <string>

namespace pebblenook::platform {

// The identity a file system carries in its superblock, read with libblkid from
// the device behind a mount, else from the udev database.
struct FileSystemIdentity {
    std::string node;  // e.g. "/dev/sdb1", "/dev/loop0"
    std::optional<std::string> uuid;
    std::optional<std::string> label;  // raw bytes as stored; need not be UTF-8
    std::optional<std::string> type;   // blkid's name: "ntfs" even when the kernel says "fuseblk"
    bool isLoop = false;               // the device is a loop device: an image file mounted as a disk

    // None when the mount is not backed by a block device (network, tmpfs, proc...).
    static std::optional<FileSystemIdentity> forMount(const MountTable::Entry& entry);
};

} // namespace pebblenook::platform
