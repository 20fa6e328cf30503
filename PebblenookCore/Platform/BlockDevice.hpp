#pragma once

#include "PebblenookCore/Platform/MountTable.hpp"

#include <optional>
#include <string>

namespace pebblenook::platform {

// What the system knows of the block device behind a mount: the file system's
// identity from its superblock (libblkid, else the udev database) and the disk's
// place in the machine (sysfs and libudev).
struct BlockDevice {
    std::string node;  // e.g. "/dev/sdb1", "/dev/loop0"
    std::optional<std::string> uuid;
    std::optional<std::string> label;  // raw bytes as stored; need not be UTF-8
    std::optional<std::string> type;   // blkid's name: "ntfs" even when the kernel says "fuseblk"
    std::optional<std::string> bus;    // "usb", "ata", "nvme", "mmc", "ieee1394", "virtio", "scsi"
    bool removable = false;            // the disk's medium can be taken out (sysfs "removable")
    bool isLoop = false;               // a loop device: an image file mounted as a disk

    // None when the mount is not backed by a block device (network, tmpfs, proc...).
    static std::optional<BlockDevice> forMount(const MountTable::Entry& entry);
};

} // namespace pebblenook::platform
