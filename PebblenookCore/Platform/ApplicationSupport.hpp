#pragma once

#include <filesystem>
#include <optional>

namespace pebblenook::platform {

// The per-user data folder: $XDG_DATA_HOME when set to an absolute path, else
// ~/.local/share. None when neither can be worked out.
std::optional<std::filesystem::path> applicationSupportFolder();

} // namespace pebblenook::platform
