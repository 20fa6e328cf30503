#pragma once

#include "PebblenookCore/Catalog/Drive.hpp"
#include "PebblenookCore/Platform/FileSystemTable.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace pebblenook {

// Where a drive is, or will be once it is back: a path the user can paste while
// the drive sits in a drawer. The catalogue keeps no mount path of a drive that
// is away, so this is the place the desktop usually mounts such a drive.
struct UsualMountPoint {
    // What decides the usual places on this computer.
    struct Surroundings {
        // The login name: desktops mount removable disks at /media/<user>/<label>.
        std::string user;
        // $XDG_RUNTIME_DIR: the desktop's own share mounts live under its gvfs folder.
        std::filesystem::path runtimeFolder;
        // Where Connect mounts an sftp share that fstab does not list.
        std::filesystem::path sharesFolder;
        std::vector<platform::FileSystemTable::Entry> fstab;

        // This process's user, runtime folder, shares folder and /etc/fstab.
        static Surroundings current();
    };

    // The mount path while mounted; a folder drive's folder; a share's fstab mount
    // point, its sftp folder or the desktop's SMB mount; a disk's place under
    // /media. A share of another kind that fstab does not list has no usual place:
    // its name stands for it.
    static std::filesystem::path of(const Drive& drive, const Surroundings& around);

    UsualMountPoint() = delete;
};

} // namespace pebblenook
