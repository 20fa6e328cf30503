#include "PebblenookCore/Platform/ApplicationSupport.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace pebblenook::platform {

std::optional<std::filesystem::path> applicationSupportFolder() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return std::filesystem::path(xdg);
    std::filesystem::path home;
    if (const char* env = std::getenv("HOME"); env && *env == '/') {
        home = env;
    } else if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir == '/') {
        home = entry->pw_dir;
    } else {
        return std::nullopt;
    }
    return home / ".local" / "share";
}

} // namespace pebblenook::platform
