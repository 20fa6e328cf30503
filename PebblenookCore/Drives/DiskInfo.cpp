#include "PebblenookCore/Drives/DiskInfo.hpp"

#include "PebblenookCore/Platform/BlockDevices.hpp"
#include "PebblenookCore/Platform/MountTable.hpp"
#include "PebblenookCore/Platform/Smartctl.hpp"

#include <fstream>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace pebblenook {

namespace {

// The disk's device number, as sysfs gives it ("8:0").
std::optional<dev_t> deviceNumber(const std::filesystem::path& sysfs, const std::string& disk) {
    std::ifstream in(sysfs / "block" / disk / "dev");
    unsigned major = 0, minor = 0;
    char colon = 0;
    if (!(in >> major >> colon >> minor) || colon != ':') return std::nullopt;
    return makedev(major, minor);
}

std::optional<std::string> smartVerdict(const platform::BlockDevices::Disk& disk, const DiskInfo::Sources& sources) {
    const auto smartctl = sources.smartctl ? sources.smartctl : platform::Smartctl::installed();
    const auto fromSmartctl = [&]() -> std::optional<std::string> {
        if (!smartctl) return std::nullopt;
        return platform::Smartctl::status(*smartctl, sources.devices / disk.name, sources.smartctlTimeout);
    };
    // smartctl opens the disk itself, which only root may do.
    if (sources.asRoot.value_or(::geteuid() == 0) && smartctl) return fromSmartctl();
    if (const auto device = deviceNumber(sources.sysfs, disk.name)) {
        const auto answer = sources.udisks ? sources.udisks(*device) : platform::UDisksHealth::ask(*device);
        if (answer.daemonReached) {
            return answer.smart ? platform::UDisksHealth::statusWord(*answer.smart) : std::nullopt;
        }
    }
    // No daemon: smartctl still answers a user who may open the disk.
    return fromSmartctl();
}

} // namespace

std::optional<DiskInfo> DiskInfo::read(const std::string& mountPath) { return read(mountPath, Sources{}); }

std::optional<DiskInfo> DiskInfo::read(const std::string& mountPath, const Sources& sources) {
    std::error_code error;
    auto path = std::filesystem::weakly_canonical(mountPath, error);
    if (error) path = mountPath;

    const auto mounts = platform::MountTable::read(sources.mountTable);
    const auto mount = mounts.entryContaining(path);
    if (!mount) return std::nullopt;
    const auto disk = platform::BlockDevices(sources.sysfs).diskBehind(*mount, mounts);
    if (!disk) return std::nullopt;

    DiskInfo info;
    info.mediaName = disk->model;
    info.protocolName = disk->bus;
    if (disk->rotational) info.solidState = !*disk->rotational;
    info.smartStatus = smartVerdict(*disk, sources);
    return info;
}

} // namespace pebblenook
