#pragma once

#include <QString>

#include <filesystem>
#include <optional>
#include <string>

namespace pebblenook::app {

// The name and colour a folder or disk gets when the user adds it by hand.
struct NewDriveName {
    // "/" is named after the computer, the home folder after the computer and
    // " — Home", a volume's root after the volume, anything else after its folder.
    static QString forFolder(const std::filesystem::path& folder, const std::filesystem::path& home,
                             const QString& hostName, bool isVolumeRoot, const std::optional<std::string>& volumeName);
    // Disks are blue and folders purple.
    static QString color(bool isVolumeRoot);
    // The last component of the path, also for a path that ends in '/'.
    static QString lastComponent(const std::filesystem::path& path);
};

} // namespace pebblenook::app
