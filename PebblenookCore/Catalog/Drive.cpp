#include "PebblenookCore/Catalog/Drive.hpp"

#include "PebblenookCore/Catalog/HashCombine.hpp"
#include "PebblenookCore/Database/DecodingError.hpp"
#include "PebblenookCore/Database/Row.hpp"

#include <nlohmann/json.hpp>

namespace pebblenook {

const std::array<std::string_view, 9> Drive::colors = {"blue", "green",  "orange", "red", "purple",
                                                       "pink", "yellow", "teal",   "gray"};

namespace {

std::vector<std::string> decodeTopLevel(const std::optional<std::string>& text) {
    const auto json = nlohmann::json::parse(text.value_or("[]"), nullptr, false);
    std::vector<std::string> names;
    if (!json.is_array()) return names;
    for (const auto& item : json) {
        if (!item.is_string()) return {};
        names.push_back(item.get<std::string>());
    }
    return names;
}

// A lenient column's text: none when the column is missing, NULL or holds another type.
std::optional<std::string> lenientText(const Row& row, std::string_view column) {
    if (!row.hasColumn(column) || row.isNull(column)) return std::nullopt;
    try {
        return row.get<std::string>(column);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

} // namespace

bool isValidURL(std::string_view text) {
    if (text.empty()) return false;
    static constexpr std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
            i += 2;
            continue;
        }
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && allowed.find(char(c)) == std::string_view::npos) return false;
    }
    // A scheme, when there is one, starts with a letter.
    const auto colon = text.find(':');
    const auto slash = text.find('/');
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
        if (colon == 0) return false;
        const char first = text[0];
        if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) return false;
    }
    return true;
}

Drive::Drive(const Row& row)
    : id(row.get<std::int64_t>("id")),
      uuid(row.optional<std::string>("uuid")),
      fingerprint(row.get<std::string>("fingerprint")),
      topLevel(decodeTopLevel(lenientText(row, "top_level"))),
      name(row.get<std::string>("name")),
      color(row.get<std::string>("color")),
      filesystem(row.get<std::string>("filesystem")),
      totalBytes(row.get<std::int64_t>("total_bytes")),
      usedBytes(row.get<std::int64_t>("used_bytes")),
      firstSeen(row.get<Date>("first_seen")),
      lastSeen(row.get<Date>("last_seen")),
      lastIndexed(row.optional<Date>("last_indexed")),
      mountPath(row.optional<std::string>("mount_path")),
      isMounted(row.get<bool>("is_mounted")),
      fileCount(row.get<std::int64_t>("file_count")),
      scanGen(row.get<std::int64_t>("scan_gen")),
      ocrEnabled(row.get<bool>("ocr_enabled")),
      tagsEnabled(row.get<bool>("tags_enabled")),
      paused(row.get<bool>("paused")) {
    // Any value that is not readable as a URL counts as no address.
    if (auto text = lenientText(row, "remote_url"); text && isValidURL(*text)) remoteURL = std::move(text);
    if (row.hasColumn("folder_path")) folderPath = row.optional<std::string>("folder_path");
    if (row.hasColumn("fs_root")) {
        fsId = lenientText(row, "fs_id");
        fsRoot = lenientText(row, "fs_root");
    }
    if (row.hasColumn("scan_open")) scanOpen = row.get<bool>("scan_open");
    if (row.hasColumn("unread_folders") && !row.isNull("unread_folders")) {
        unreadFolders = row.get<std::int64_t>("unread_folders");
    }
    if (row.hasColumn("faces_enabled") && !row.isNull("faces_enabled")) {
        try {
            facesEnabled = row.get<bool>("faces_enabled");
        } catch (const DecodingError&) {
            // Left on, as for a row that has no such column.
        }
    }
}

std::optional<std::filesystem::path> Drive::mountURL() const {
    if (!isMounted || !mountPath) return std::nullopt;
    return std::filesystem::path(*mountPath);
}

} // namespace pebblenook

std::size_t std::hash<pebblenook::Drive>::operator()(const pebblenook::Drive& d) const noexcept {
    return pebblenook::HashCombine()
        .add(d.id).add(d.uuid).add(d.fingerprint).add(d.topLevel).add(d.name).add(d.color).add(d.filesystem)
        .add(d.totalBytes).add(d.usedBytes).add(d.firstSeen).add(d.lastSeen).add(d.lastIndexed).add(d.mountPath)
        .add(d.isMounted).add(d.fileCount).add(d.scanGen).add(d.ocrEnabled).add(d.tagsEnabled).add(d.paused)
        .add(d.remoteURL).add(d.folderPath).add(d.facesEnabled).add(d.scanOpen).add(d.unreadFolders)
        .add(d.fsId).add(d.fsRoot)
        .value();
}
