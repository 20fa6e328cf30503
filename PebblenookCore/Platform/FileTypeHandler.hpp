#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pebblenook::platform {

// Which desktop application opens a file type, as the freedesktop shared MIME
// database and the mimeapps.list files say: the same application xdg-open
// picks. Reads the XDG folders of the environment on every call.
class FileTypeHandler {
public:
    // The MIME type whose glob names the extension ("fcpxml"), none when no
    // installed type claims it.
    static std::optional<std::string> mimeType(std::string_view extension);
    // The desktop-file id ("editor.desktop") of the installed application that
    // opens files of that extension: the user's or system's default, else the
    // first added association, else the first application claiming the type.
    static std::optional<std::string> defaultApplication(std::string_view extension);
    // The XDG data folders, the user's first: $XDG_DATA_HOME, then $XDG_DATA_DIRS.
    static std::vector<std::filesystem::path> dataFolders();

    FileTypeHandler() = delete;
};

} // namespace pebblenook::platform
