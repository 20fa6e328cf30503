#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pebblenook::ShareAddress {

// The address that mounts the share again, built from the mount table's source
// ("//nas/photos" -> "smb://nas/photos", "host:/export" -> "nfs://host/export",
// "me@host:/data" -> "sftp://me@host/data"); none for other file systems.
std::optional<std::string> fromMountSource(std::string_view type, std::string_view source);

// The URL without user name and password and with its host in lower case; none
// when it is not a well-formed URL with a scheme.
std::optional<std::string> stripUser(std::string_view url);

} // namespace pebblenook::ShareAddress
