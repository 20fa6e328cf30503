/*
 * Decodes a files-table row into a FileRecord in one of two ways: the constructor looks each
 * column up by name, while fromColumns reads by position from a select that began with `columns`.
 * Both map kind text outside the five known words to other, and both turn a null or absent pkg or
 * pass_faces into 0. The file also resolves a record's path on a mounted drive, splits off its
 * parent folder, and hashes every field.
 */
#include "PebblenookCore/Catalog/FileRecord.hpp"

#include "PebblenookCore/Catalog/Drive.hpp"
#include "PebblenookCore/Catalog/HashCombine.hpp"
#include "PebblenookCore/Database/Row.hpp"

namespace pebblenook {

namespace {
// Returns zero for a missing or null column, so rows from a select that omits pkg or pass_faces
// still decode.
int lenientInt(const Row& row, std::string_view column) {
    if (!row.hasColumn(column) || row.isNull(column)) return 0;
    return row.get<int>(column);
}
} // namespace

// Unknown kind text falls back to other instead of failing, and a null duration, width or height
// stays none.
FileRecord::FileRecord(const Row& row)
    : id(row.get<std::int64_t>("id")),
      driveId(row.get<std::int64_t>("drive_id")),
      path(row.get<std::string>("path")),
      name(row.get<std::string>("name")),
      ext(row.get<std::string>("ext")),
      size(row.get<std::int64_t>("size")),
      modified(row.get<Date>("modified")),
      created(row.get<Date>("created")),
      kind(FileKind::fromRawValue(row.get<std::string>("kind")).value_or(FileKind::other)),
      isDir(row.get<bool>("is_dir")),
      passThumb(row.get<int>("pass_thumb")),
      passText(row.get<int>("pass_text")),
      passOCR(row.get<int>("pass_ocr")),
      passTags(row.get<int>("pass_tags")),
      passVec(row.get<int>("pass_vec")),
      duration(row.optional<double>("duration")),
      width(row.optional<int>("width")),
      height(row.optional<int>("height")),
      pkg(lenientInt(row, "pkg")),
      passFaces(lenientInt(row, "pass_faces")) {}

// Positions 0 to 19 follow the order of the `columns` string, so a change to one needs the same
// change to the other.
FileRecord FileRecord::fromColumns(const Row& row) {
    FileRecord file;
    file.id = row.at<std::int64_t>(0);
    file.driveId = row.at<std::int64_t>(1);
    file.path = row.at<std::string>(2);
    file.name = row.at<std::string>(3);
    file.ext = row.at<std::string>(4);
    file.size = row.at<std::int64_t>(5);
    file.modified = row.at<Date>(6);
    file.created = row.at<Date>(7);
    file.kind = FileKind::fromRawValue(row.at<std::string>(8)).value_or(FileKind::other);
    file.isDir = row.at<bool>(9);
    file.passThumb = row.at<int>(10);
    file.passText = row.at<int>(11);
    file.passOCR = row.at<int>(12);
    file.passTags = row.at<int>(13);
    file.passVec = row.at<int>(14);
    file.duration = row.optionalAt<double>(15);
    file.width = row.optionalAt<int>(16);
    file.height = row.optionalAt<int>(17);
    // Null at position 18 or 19 gives 0, the same result lenientInt gives by name.
    file.pkg = row.optionalAt<int>(18).value_or(0);
    file.passFaces = row.optionalAt<int>(19).value_or(0);
    return file;
}

// Returns none when the drive has no mount URL; otherwise joins the stored relative path onto it.
std::optional<std::filesystem::path> FileRecord::url(const Drive& drive) const {
    const auto root = drive.mountURL();
    if (!root) return std::nullopt;
    return *root / path;
}

// For example, "a/b/c.jpg" gives "a/b", and "c.jpg" has no slash and gives an empty string.
std::string FileRecord::parentPath() const {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

} // namespace pebblenook

// Hashes every field that the defaulted operator== compares, in declaration order, so equal
// records hash equal; kind is hashed as its int.
std::size_t std::hash<pebblenook::FileRecord>::operator()(const pebblenook::FileRecord& f) const noexcept {
    return pebblenook::HashCombine()
        .add(f.id).add(f.driveId).add(f.path).add(f.name).add(f.ext).add(f.size).add(f.modified).add(f.created)
        .add(int(f.kind)).add(f.isDir).add(f.passThumb).add(f.passText).add(f.passOCR).add(f.passTags).add(f.passVec)
        .add(f.duration).add(f.width).add(f.height).add(f.pkg).add(f.passFaces)
        .value();
}
