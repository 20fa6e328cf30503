#pragma once

#include <array>
#include <string_view>

namespace pebblenook::platform {

// File-system types (as the mount table names them) that reach another machine.
inline constexpr std::array<std::string_view, 5> networkFileSystemTypes{"cifs", "smb3", "nfs", "nfs4", "fuse.sshfs"};

constexpr bool isNetworkFileSystem(std::string_view type) {
    for (const auto known : networkFileSystemTypes) {
        if (known == type) return true;
    }
    return false;
}

} // namespace pebblenook::platform
