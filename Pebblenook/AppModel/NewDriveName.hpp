#pragma once

#include <QString>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pebblenook::app {

// The name and colour a folder or disk gets when the user adds it by hand.
struct NewDriveName {
    // "/" is named after the computer, the home folder after the computer and
    // " — Home", a volume's root after the volume, anything else after its folder.
    static QString forFolder(const std::filesystem::path& folder, const std::filesystem::path& home,
                             const QString& hostName, bool isVolumeRoot, const std::optional<std::string>& volumeName);
    // The first colour no drive has yet, going round the colours from blue for disks
    // and from purple for folders; that first colour again once every colour is taken.
    static QString color(bool isVolumeRoot, const std::vector<std::string>& taken = {});
    // The last component of the path, also for a path that ends in '/'.
    static QString lastComponent(const std::filesystem::path& path);
};

} // namespace pebblenook::app
