#pragma once

#include "PebblenookCore/Platform/FileSystemTable.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pebblenook {

// How a catalogued share is mounted again so that it reappears in the mount
// table as the volume it was catalogued from: the administrator's fstab line
// for it when there is one, else sshfs for an sftp share, in a folder of its
// own under `sharesFolder`. The address carries no user name or password;
// fstab and the ssh configuration supply them.
struct ShareMount {
    std::string program;  // looked up in PATH
    std::vector<std::string> arguments;
    // To be created before mounting; none when the mount point exists already.
    std::optional<std::filesystem::path> folder;

    // None when the address cannot be mounted either way (an SMB or NFS share
    // that fstab does not list, or a malformed address).
    static std::optional<ShareMount> plan(std::string_view remoteURL,
                                          const std::vector<platform::FileSystemTable::Entry>& fstab,
                                          const std::filesystem::path& sharesFolder);

    // Where the share usually is once mounted again: its fstab mount point, else
    // for an sftp share the folder named after it under `sharesFolder` (before any
    // number a taken name would get). Looks at no disk.
    static std::optional<std::filesystem::path> usualFolder(std::string_view remoteURL,
                                                            const std::vector<platform::FileSystemTable::Entry>& fstab,
                                                            const std::filesystem::path& sharesFolder);
};

} // namespace pebblenook
