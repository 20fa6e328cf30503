#pragma once

#include "PebblenookCore/Catalog/Date.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pebblenook {

class Row;

// One catalogued drive, network share or folder: a row of the drives table.
struct Drive {
    std::int64_t id = 0;
    std::optional<std::string> uuid;
    std::string fingerprint;
    std::vector<std::string> topLevel;
    std::string name;
    std::string color = "blue";
    std::string filesystem;
    std::int64_t totalBytes = 0;
    std::int64_t usedBytes = 0;
    Date firstSeen{};
    Date lastSeen{};
    std::optional<Date> lastIndexed;
    std::optional<std::string> mountPath;
    bool isMounted = false;
    std::int64_t fileCount = 0;
    std::int64_t scanGen = 0;
    bool ocrEnabled = true;
    bool tagsEnabled = true;
    bool paused = false;
    std::optional<std::string> remoteURL;
    std::optional<std::string> folderPath;
    bool facesEnabled = true;
    // A walk of the drive began and has not completed: it stopped early, or runs now.
    bool scanOpen = false;
    // Folders that the last complete walk could not read (read where the catalogue's
    // drive queries give it; 0 elsewhere).
    std::int64_t unreadFolders = 0;
    // Where the drive is read: its file system's identifier and the folder of that file system
    // (VolumeInfo::fsId, fsRoot). No root for a drive not attached since drives kept it.
    std::optional<std::string> fsId;
    std::optional<std::string> fsRoot;

    Drive() = default;
    // Decodes a row of the drives table; fails with DecodingError on a missing required column.
    explicit Drive(const Row& row);

    bool isFolder() const { return folderPath.has_value(); }
    bool isNetwork() const { return remoteURL.has_value(); }
    // Where the drive is mounted now, when it is.
    std::optional<std::filesystem::path> mountURL() const;

    static const std::array<std::string_view, 9> colors;

    bool operator==(const Drive&) const = default;
};

// True when the text parses as a URL (absolute or relative, percent-escapes well formed).
bool isValidURL(std::string_view text);

} // namespace pebblenook

template <>
struct std::hash<pebblenook::Drive> {
    std::size_t operator()(const pebblenook::Drive& drive) const noexcept;
};
