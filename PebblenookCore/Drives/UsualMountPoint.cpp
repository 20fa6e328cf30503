#include "PebblenookCore/Drives/UsualMountPoint.hpp"

#include "PebblenookCore/Drives/ShareAddress.hpp"
#include "PebblenookCore/Drives/ShareMount.hpp"
#include "PebblenookCore/Platform/DesktopWorkspace.hpp"

#include <cstdlib>
#include <string_view>

#include <pwd.h>
#include <unistd.h>

namespace pebblenook {

namespace {

namespace fs = std::filesystem;

// "smb://nas/photos/2024" as the desktop's SMB mount names it:
// "smb-share:server=nas,share=photos", with the rest of the path below it.
std::optional<fs::path> desktopSmbMount(std::string_view url, const fs::path& runtimeFolder) {
    constexpr std::string_view scheme = "smb://";
    const auto plain = ShareAddress::stripUser(url);
    if (!plain || !plain->starts_with(scheme) || runtimeFolder.empty()) return std::nullopt;
    std::string_view rest = std::string_view(*plain).substr(scheme.size());
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos || slash == 0) return std::nullopt;
    const std::string_view server = rest.substr(0, slash);
    rest.remove_prefix(slash + 1);
    const auto end = rest.find('/');
    const std::string_view share = rest.substr(0, end);
    if (share.empty()) return std::nullopt;
    fs::path place = runtimeFolder / "gvfs" /
                     ("smb-share:server=" + std::string(server) + ",share=" + std::string(share));
    if (end != std::string_view::npos && end + 1 < rest.size()) place /= std::string(rest.substr(end + 1));
    return place;
}

} // namespace

UsualMountPoint::Surroundings UsualMountPoint::Surroundings::current() {
    Surroundings around;
    if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_name) around.user = entry->pw_name;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
        around.runtimeFolder = runtime;
    } else {
        around.runtimeFolder = fs::path("/run/user") / std::to_string(geteuid());
    }
    around.sharesFolder = platform::DesktopWorkspace::sharesFolder();
    around.fstab = platform::FileSystemTable::read();
    return around;
}

fs::path UsualMountPoint::of(const Drive& drive, const Surroundings& around) {
    if (drive.mountPath) return *drive.mountPath;
    if (drive.folderPath) return *drive.folderPath;
    if (drive.remoteURL) {
        if (auto folder = ShareMount::usualFolder(*drive.remoteURL, around.fstab, around.sharesFolder)) return *folder;
        if (auto smb = desktopSmbMount(*drive.remoteURL, around.runtimeFolder)) return *smb;
        return drive.name;
    }
    return fs::path("/media") / around.user / drive.name;
}

} // namespace pebblenook
