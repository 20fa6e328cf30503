#include "PebblenookCore/Platform/FileSystemIdentity.hpp"

#include <blkid/blkid.h>
#include <libudev.h>

#include <memory>
#include <mutex>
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
    // Sources like "UUID=..." still name their device by number.
    std::error_code error;
    if (entry.major != 0 &&
        std::filesystem::exists("/sys/dev/block/" + std::to_string(entry.major) + ":" + std::to_string(entry.minor),
                                error)) {
        return makedev(entry.major, entry.minor);
    }
    return std::nullopt;
}

// libudev allows contexts used on separate threads at once, but its hash tables take their
// keys from one buffer of the process that it fills with random bytes unlocked (on first
// use, and again as a table grows): two probes at once write it together. Its calls here
// take turns; a probe holds the lock for a read of the udev database, not for the disk.
std::mutex& udevLock() {
    static std::mutex lock;
    return lock;
}

std::optional<std::string> property(udev_device* device, const char* key) {
    const char* value = device ? udev_device_get_property_value(device, key) : nullptr;
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

// udev writes unsafe bytes of labels as \xNN.
std::string decodeUdev(std::string_view text) {
    std::string out;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && digit(text[i + 2]) >= 0 &&
            digit(text[i + 3]) >= 0) {
            out.push_back(char(digit(text[i + 2]) * 16 + digit(text[i + 3])));
            i += 3;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

void probeSuperblock(FileSystemIdentity& identity) {
    std::unique_ptr<std::remove_pointer_t<blkid_probe>, ProbeDeleter> probe(
        blkid_new_probe_from_filename(identity.node.c_str()));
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
    identity.uuid = value("UUID");
    identity.label = value("LABEL");
    identity.type = value("TYPE");
}

} // namespace

std::optional<FileSystemIdentity> FileSystemIdentity::forMount(const MountTable::Entry& entry) {
    const auto number = deviceNumber(entry);
    if (!number) return std::nullopt;

    FileSystemIdentity out;
    std::optional<std::string> udevUUID, udevLabel, udevType;
    {
        std::lock_guard guard(udevLock());
        std::unique_ptr<udev, UdevDeleter> context(udev_new());
        std::unique_ptr<udev_device, UdevDeleter> device(
            context ? udev_device_new_from_devnum(context.get(), 'b', *number) : nullptr);
        const char* node = device ? udev_device_get_devnode(device.get()) : nullptr;
        out.node = node ? node : entry.source;
        udevUUID = property(device.get(), "ID_FS_UUID");
        udevLabel = property(device.get(), "ID_FS_LABEL_ENC");
        udevType = property(device.get(), "ID_FS_TYPE");
    }
    std::error_code error;
    out.isLoop = major(*number) == 7 ||
                 std::filesystem::exists("/sys/dev/block/" + std::to_string(major(*number)) + ":" +
                                             std::to_string(minor(*number)) + "/loop",
                                         error);

    probeSuperblock(out);
    if (!out.uuid) out.uuid = udevUUID;
    if (!out.label && udevLabel) out.label = decodeUdev(*udevLabel);
    if (!out.type) out.type = udevType;
    return out;
}

} // namespace pebblenook::platform
