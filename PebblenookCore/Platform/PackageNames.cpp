#include "PebblenookCore/Platform/PackageNames.hpp"

#include <array>
#include <string>

namespace pebblenook::platform {

bool isPackageName(std::string_view folderName) {
    static constexpr std::array<std::string_view, 24> extensions = {
        "app",    "bundle",  "framework", "plugin",        "kext",      "photoslibrary", "fcpbundle", "imovielibrary",
        "logicx", "band",    "rtfd",      "pages",         "numbers",   "key",           "xcodeproj", "xcworkspace",
        "playground", "aplibrary", "musiclibrary", "tvlibrary", "photolibrary", "dvdmedia", "pkg", "mpkg"};
    const auto dot = folderName.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == folderName.size()) return false;
    std::string ext(folderName.substr(dot + 1));
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    for (auto candidate : extensions) {
        if (candidate == ext) return true;
    }
    return false;
}

} // namespace pebblenook::platform
