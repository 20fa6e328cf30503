#pragma once

#include "PebblenookCore/Platform/MountTable.hpp"

#include <string_view>
#include <vector>

namespace pebblenook::VolumeList {

// Kernel file systems that hold no user files; a path on one of them is no volume.
bool isPseudoFileSystem(std::string_view type);

// The mounts a file manager shows as volumes, in mount order: file systems on a
// block device and network shares mounted whole, each device once (its first such
// mount; later ones are bind mounts), leaving out system folders such as /proc, /sys,
// /dev and /run, and folders of a volume bound to mount points of their own.
std::vector<platform::MountTable::Entry> listed(const platform::MountTable& table);

} // namespace pebblenook::VolumeList
