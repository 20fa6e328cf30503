#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace pebblenook::platform {

// Removes a folder of files we wrote without ever following a symbolic link: the
// folder itself must be a real folder, and only the regular files in it that
// `ours` claims by name are deleted. Anything else (a link, a subfolder, a file
// we did not write) stays, and with it the folder.
class FolderCleanup {
public:
    // True when the folder is gone afterwards (or was never there). Never throws.
    static bool remove(const std::filesystem::path& folder, const std::function<bool(std::string_view)>& ours) noexcept;

    FolderCleanup() = delete;
};

} // namespace pebblenook::platform
