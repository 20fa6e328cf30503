#include "PebblenookCore/Platform/FileTypeHandler.hpp"

#include "PebblenookCore/Platform/ApplicationSupport.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace pebblenook::platform {

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> searchPath(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    std::string_view list = value && *value ? value : fallback;
    std::vector<fs::path> dirs;
    while (!list.empty()) {
        const auto colon = list.find(':');
        const auto dir = list.substr(0, colon);
        // A relative entry would depend on the working folder; it is not a data folder.
        if (!dir.empty() && dir.front() == '/') dirs.emplace_back(dir);
        if (colon == std::string_view::npos) break;
        list.remove_prefix(colon + 1);
    }
    return dirs;
}

std::vector<fs::path> dataDirs() {
    std::vector<fs::path> dirs;
    if (const auto home = applicationSupportFolder()) dirs.push_back(*home);
    const auto system = searchPath("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
    dirs.insert(dirs.end(), system.begin(), system.end());
    return dirs;
}

std::vector<fs::path> configDirs() {
    std::vector<fs::path> dirs;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        dirs.emplace_back(xdg);
    } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
        dirs.push_back(fs::path(home) / ".config");
    }
    const auto system = searchPath("XDG_CONFIG_DIRS", "/etc/xdg");
    dirs.insert(dirs.end(), system.begin(), system.end());
    return dirs;
}

std::string lower(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return result;
}

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    while (!text.empty()) {
        const auto at = text.find(separator);
        if (at != 0) parts.emplace_back(text.substr(0, at));
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + 1);
    }
    return parts;
}

// The desktop ids listed for `type` under `[section]` of a key file.
std::vector<std::string> listed(const fs::path& file, std::string_view section, std::string_view type) {
    std::ifstream in(file);
    std::string line;
    bool inSection = false;
    const std::string header = "[" + std::string(section) + "]";
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with('[')) {
            inSection = line == header;
            continue;
        }
        if (!inSection) continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string key = line.substr(0, equals);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        if (key == type) return split(std::string_view(line).substr(equals + 1), ';');
    }
    return {};
}

bool installed(const std::string& desktopId) {
    // An id with a slash or a leading dot is no file name in an applications folder.
    if (desktopId.find('/') != std::string::npos || desktopId.starts_with('.')) return false;
    for (const auto& dir : dataDirs()) {
        std::error_code error;
        if (fs::is_regular_file(dir / "applications" / desktopId, error)) return true;
    }
    return false;
}

std::optional<std::string> firstInstalled(const std::vector<fs::path>& files, std::string_view section,
                                          std::string_view type) {
    for (const auto& file : files) {
        for (const auto& id : listed(file, section, type)) {
            if (installed(id)) return id;
        }
    }
    return std::nullopt;
}

} // namespace

std::vector<fs::path> FileTypeHandler::dataFolders() { return dataDirs(); }

std::optional<std::string> FileTypeHandler::mimeType(std::string_view extension) {
    const std::string pattern = "*." + std::string(extension);
    const std::string folded = lower(pattern);
    std::optional<std::string> best;
    int bestWeight = -1;
    for (const auto& dir : dataDirs()) {
        std::ifstream in(dir / "mime" / "globs2");
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line.front() == '#') continue;
            // weight:type:glob[:flags]
            const auto fields = split(line, ':');
            if (fields.size() < 3) continue;
            const bool caseSensitive = fields.size() > 3 && fields[3].find("cs") != std::string::npos;
            const bool matches = caseSensitive ? fields[2] == pattern : lower(fields[2]) == folded;
            if (!matches) continue;
            const int weight = std::atoi(fields[0].c_str());
            // The user's folder comes first and wins ties.
            if (weight > bestWeight) {
                bestWeight = weight;
                best = fields[1];
            }
        }
    }
    return best;
}

std::optional<std::string> FileTypeHandler::defaultApplication(std::string_view extension) {
    const auto type = mimeType(extension);
    if (!type) return std::nullopt;

    std::vector<fs::path> lists;
    for (const auto& dir : configDirs()) lists.push_back(dir / "mimeapps.list");
    for (const auto& dir : dataDirs()) lists.push_back(dir / "applications" / "mimeapps.list");
    if (auto id = firstInstalled(lists, "Default Applications", *type)) return id;
    if (auto id = firstInstalled(lists, "Added Associations", *type)) return id;

    std::vector<fs::path> caches;
    for (const auto& dir : dataDirs()) caches.push_back(dir / "applications" / "mimeinfo.cache");
    return firstInstalled(caches, "MIME Cache", *type);
}

} // namespace pebblenook::platform
