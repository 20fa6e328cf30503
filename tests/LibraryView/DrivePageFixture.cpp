#include "DrivePageFixture.hpp"

#include <QCoreApplication>
#include <QSettings>

#include <algorithm>

namespace pebblenook::test {

void FolderGate::hold(const std::string& folder) {
    const std::lock_guard lock(mutex_);
    held_.insert(folder);
}

void FolderGate::release(const std::string& folder) {
    {
        const std::lock_guard lock(mutex_);
        held_.erase(folder);
    }
    changed_.notify_all();
}

void FolderGate::releaseAll() {
    {
        const std::lock_guard lock(mutex_);
        held_.clear();
    }
    changed_.notify_all();
}

void FolderGate::pass(const std::string& folder) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !held_.contains(folder); });
}

void DrivePageTest::SetUp() {
    LibraryModelTest::SetUp();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString((dir.path() / "settings").string()));
    QSettings().clear();
}

void DrivePageTest::TearDown() {
    // A failed test must not leave a read waiting for ever.
    gate.releaseAll();
    laterBatches.releaseAll();
    LibraryModelTest::TearDown();
}

std::int64_t DrivePageTest::addEntry(std::int64_t driveId, const Entry& entry) {
    return addEntries(driveId, {entry}).front();
}

std::vector<std::int64_t> DrivePageTest::addEntries(std::int64_t driveId, const std::vector<Entry>& entries) {
    return model->catalog().pool().write([&](Connection& db) {
        std::vector<std::int64_t> ids;
        for (const Entry& entry : entries) {
            const std::string name = entry.path.substr(entry.path.rfind('/') + 1);
            const auto dot = name.rfind('.');
            const std::string ext = entry.isDir || dot == std::string::npos ? "" : name.substr(dot + 1);
            db.execute("INSERT INTO files (drive_id, path, name, ext, size, modified, created, kind, is_dir, "
                       "pass_thumb, duration, pkg) VALUES (?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?)",
                       {driveId, entry.path, name, ext, entry.size, entry.modified, FileKind::of(ext).rawValue(),
                        entry.isDir, entry.passThumb, entry.duration, entry.pkg});
            ids.push_back(db.lastInsertRowId());
        }
        return ids;
    });
}

const Drive& DrivePageTest::driveRecord(std::int64_t id) const {
    const auto& drives = model->drives();
    const auto found = std::find_if(drives.begin(), drives.end(), [id](const Drive& drive) { return drive.id == id; });
    if (found == drives.end()) throw std::runtime_error("no such drive");
    return *found;
}

app::DrivePageModel::Reads DrivePageTest::gatedReads() {
    auto reads = app::DrivePageModel::Reads::fromCatalog();
    reads.children = [this, base = reads.children](Catalog& catalog, std::int64_t driveId, const std::string& folder,
                                                   const FileRecord* after, std::size_t limit) {
        gate.pass(folder);
        if (after) laterBatches.pass(folder);
        return base(catalog, driveId, folder, after, limit);
    };
    return reads;
}

std::unique_ptr<app::DrivePageModel> DrivePageTest::openPage(std::int64_t driveId) {
    auto page = std::make_unique<app::DrivePageModel>(*model, driveRecord(driveId), gatedReads());
    page->appear();
    deliver();
    return page;
}

std::vector<std::string> DrivePageTest::paths(const app::DrivePageModel& page) {
    std::vector<std::string> result;
    for (const auto& entry : *page.items()) result.push_back(entry.path);
    return result;
}

} // namespace pebblenook::test
