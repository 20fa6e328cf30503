#include "PebblenookCore/Platform/BlockDevice.hpp"

#include <blkid/blkid.h>
#include <libudev.h>

#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <system_error>

namespace pebblenook::platform {

namespace {

struct UdevDeleter {
    void operator()(udev* u) const noexcept { udev_unref(u); }
    void operator()(udev_device* d) const noexcept { udev_device_unref(d); }
};
struct ProbeDeleter {
    void operator()(blkid_probe probe) const noexcept { blkid_free_probe(probe); }
};

std::optional<dev_t> deviceNumber(const MountTable::Entry& entry) {
    struct stat info {};
    if (entry.source.starts_with("/dev/") && ::stat(entry.source.c_str(), &info) == 0 && S_ISBLK(info.st_mode)) {
        return info.st_rdev;
    }
    // Sources like "UUID=..." or a btrfs subvolume still name their device by number.
    const dev_t number = makedev(entry.major, entry.minor);
    std::error_code error;
    if (entry.major != 0 &&
        std::filesystem::exists("/sys/dev/block/" + std::to_string(entry.major) + ":" + std::to_string(entry.minor),
                                error)) {
        return number;
    }
    return std::nullopt;
}

std::string firstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

std::optional<std::string> property(udev_device* device, const char* key) {
    const char* value = device ? udev_device_get_property_value(device, key) : nullptr;
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

// udev writes unsafe bytes of labels as \xNN.
std::string decodeUdev(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            const auto hex = std::string(text.substr(i + 2, 2));
            char* end = nullptr;
            const long value = std::strtol(hex.c_str(), &end, 16);
            if (end == hex.c_str() + 2) {
                out.push_back(char(value));
                i += 3;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::optional<std::string> busOf(udev_device* device) {
    if (auto id = property(device, "ID_BUS")) return id;
    // Without a udev database the parents in sysfs still tell the bus.
    for (const char* subsystem : {"usb", "firewire", "mmc", "nvme", "ata", "virtio", "scsi"}) {
        if (udev_device_get_parent_with_subsystem_devtype(device, subsystem, nullptr)) {
            return std::string(subsystem) == "firewire" ? "ieee1394" : std::string(subsystem);
        }
    }
    return std::nullopt;
}

void probeSuperblock(BlockDevice& device) {
    std::unique_ptr<std::remove_pointer_t<blkid_probe>, ProbeDeleter> probe(
        blkid_new_probe_from_filename(device.node.c_str()));
    if (!probe) return;  // no permission to read the device: udev's copy is used instead
    blkid_probe_enable_superblocks(probe.get(), 1);
    blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_UUID | BLKID_SUBLKS_LABEL | BLKID_SUBLKS_TYPE);
    if (blkid_do_safeprobe(probe.get()) != 0) return;
    const auto value = [&](const char* name) -> std::optional<std::string> {
        const char* data = nullptr;
        std::size_t length = 0;
        if (blkid_probe_lookup_value(probe.get(), name, &data, &length) != 0 || !data) return std::nullopt;
        std::string text(data, length);
        while (!text.empty() && text.back() == '\0') text.pop_back();
        if (text.empty()) return std::nullopt;
        return text;
    };
    device.uuid = value("UUID");
    device.label = value("LABEL");
    device.type = value("TYPE");
}

} // namespace

std::optional<BlockDevice> BlockDevice::forMount(const MountTable::Entry& entry) {
    const auto number = deviceNumber(entry);
    if (!number) return std::nullopt;

    std::unique_ptr<udev, UdevDeleter> context(udev_new());
    if (!context) return std::nullopt;
    std::unique_ptr<udev_device, UdevDeleter> device(udev_device_new_from_devnum(context.get(), 'b', *number));
    if (!device) return std::nullopt;

    BlockDevice out;
    if (const char* node = udev_device_get_devnode(device.get())) {
        out.node = node;
    } else {
        out.node = entry.source;
    }

    // The whole disk holds "removable" and, for a loop device, its backing file.
    udev_device* disk = device.get();
    if (const char* type = udev_device_get_devtype(device.get()); type && std::string_view(type) == "partition") {
        if (auto* parent = udev_device_get_parent_with_subsystem_devtype(device.get(), "block", "disk")) disk = parent;
    }
    const std::filesystem::path diskPath = udev_device_get_syspath(disk);
    out.removable = firstLine(diskPath / "removable") == "1";
    std::error_code error;
    out.isLoop = major(*number) == 7 || std::filesystem::exists(diskPath / "loop", error);
    out.bus = busOf(device.get());

    probeSuperblock(out);
    if (!out.uuid) out.uuid = property(device.get(), "ID_FS_UUID");
    if (!out.label) {
        if (auto encoded = property(device.get(), "ID_FS_LABEL_ENC")) out.label = decodeUdev(*encoded);
    }
    if (!out.type) out.type = property(device.get(), "ID_FS_TYPE");
    return out;
}

} // namespace pebblenook::platform
