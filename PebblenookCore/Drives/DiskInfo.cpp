#include "PebblenookCore/Drives/DiskInfo.hpp"

#include "PebblenookCore/Platform/BlockDevices.hpp"
#include "PebblenookCore/Platform/MountTable.hpp"
#include "PebblenookCore/Platform/Smartctl.hpp"

namespace pebblenook {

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
    if (const auto smartctl = sources.smartctl ? sources.smartctl : platform::Smartctl::installed()) {
        info.smartStatus = platform::Smartctl::status(*smartctl, sources.devices / disk->name, sources.smartctlTimeout);
    }
    return info;
}

} // namespace pebblenook
