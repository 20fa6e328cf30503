#include "Support/CatalogFixture.hpp"

#include "PebblenookCore/Catalog/FileKind.hpp"

namespace pebblenook::test {

FileRecord fileRow(const Catalog& catalog, std::int64_t fileId) {
    if (auto file = catalog.file(fileId)) return *file;
    FileRecord missing;
    missing.id = fileId;
    return missing;
}

std::int64_t CatalogFixture::addDrive(const std::string& name, bool mounted, const std::string& mountPath) {
    return catalog->pool().write([&](Connection& db) {
        db.execute("INSERT INTO drives (fingerprint, name, first_seen, last_seen, is_mounted, mount_path) "
                   "VALUES ('fp', ?, 0, 0, ?, ?)",
                   {name, mounted, mountPath.empty() ? DatabaseValue() : DatabaseValue(mountPath)});
        return db.lastInsertRowId();
    });
}

std::int64_t CatalogFixture::addFile(std::int64_t driveId, const std::string& path, std::int64_t size, bool isDir,
                                     double modified) {
    const auto slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    const std::string ext = isDir || dot == std::string::npos || dot == 0 ? "" : lowercasedExtension(name.substr(dot + 1));
    const FileKind kind = isDir ? FileKind(FileKind::other) : FileKind::of(ext);
    return catalog->pool().write([&](Connection& db) {
        db.execute("INSERT INTO files (drive_id, path, name, ext, size, modified, created, kind, is_dir) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   {driveId, path, name, ext, size, modified, modified, kind.rawValue(), isDir});
        const auto id = db.lastInsertRowId();
        db.execute("INSERT INTO fts (rowid, name, path, content, tags) VALUES (?, ?, ?, '', '')", {id, name, path});
        return id;
    });
}

std::int64_t CatalogFixture::count(const std::string& sql) {
    return catalog->pool().read([&](Connection& db) { return db.fetchScalar<std::int64_t>(sql).value_or(0); });
}

void CatalogFixture::execute(const std::string& sql, Arguments arguments) {
    catalog->pool().write([&](Connection& db) { db.execute(sql, arguments); });
}

} // namespace pebblenook::test
