#pragma once

#include "PebblenookCore/Catalog/Date.hpp"
#include "PebblenookCore/Catalog/FileKind.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pebblenook {

class Row;
struct Drive;

// One file or folder of a drive: a row of the files table.
struct FileRecord {
    std::int64_t id = 0;
    std::int64_t driveId = 0;
    std::string path;
    std::string name;
    std::string ext;
    std::int64_t size = 0;
    Date modified{};
    Date created{};
    FileKind kind = FileKind::other;
    bool isDir = false;
    int passThumb = 0;
    int passText = 0;
    int passOCR = 0;
    int passTags = 0;
    int passVec = 0;
    std::optional<double> duration;
    std::optional<int> width;
    std::optional<int> height;
    int pkg = 0;
    int passFaces = 0;

    FileRecord() = default;
    // Decodes a row of the files table (extra columns beside it are fine).
    explicit FileRecord(const Row& row);

    // The columns a read selects first to decode its rows with fromColumns: by position,
    // without a search by name per column, for reads of many rows.
    static constexpr std::string_view columns =
        "id, drive_id, path, name, ext, size, modified, created, kind, is_dir, pass_thumb, pass_text, pass_ocr, "
        "pass_tags, pass_vec, duration, width, height, pkg, pass_faces";
    // The same record as FileRecord(row) from a row that selected `columns` first.
    static FileRecord fromColumns(const Row& row);

    // The file on its mounted drive; none when the drive is not mounted.
    std::optional<std::filesystem::path> url(const Drive& drive) const;
    // A package whose size has not been added up yet.
    bool sizePending() const { return pkg == 1 && size == 0; }
    // The path before its last "/", '' for a file at the drive root.
    std::string parentPath() const;

    bool operator==(const FileRecord&) const = default;
};

} // namespace pebblenook

template <>
struct std::hash<pebblenook::FileRecord> {
    std::size_t operator()(const pebblenook::FileRecord& file) const noexcept;
};
