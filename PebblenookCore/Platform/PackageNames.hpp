#pragma once

#include <string_view>

namespace pebblenook::platform {

// Folders that the other desktop system shows as one document (application
// bundles, photo libraries, document packages). Linux has no such notion, so
// drives formatted there are recognised by the folder's extension.
bool isPackageName(std::string_view folderName);

} // namespace pebblenook::platform
