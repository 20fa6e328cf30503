/*
 * Builds each test's model on quiet options with the fixture's clock, and keeps its delayed
 * actions in a list instead of timing them. The helpers write drive and file rows straight into
 * the catalogue; settle flushes posted Qt events on both sides of a wait for the model's reads, so
 * the test sees their results.
 */
#include "AppSupport/ViewModelTest.hpp"

#include "AppSupport/QuietModelOptions.hpp"

#include <QCoreApplication>

namespace pebblenook::test {

void ViewModelTest::SetUp() {
    // A fixed locale makes formatted numbers and dates compare the same on any host; oldLocale was
    // default-constructed before this line, so TearDown puts back the earlier default.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    auto options = quietModelOptions(CatalogPaths(dir.path() / "root"), diagnostics);
    options.clock = clock;
    options.after = [this](std::chrono::milliseconds, std::function<void()> action) {
        delayed.push_back(std::move(action));
    };
    model = std::make_unique<app::AppModel>(std::move(options));
    model->setWindows(&windows);
    model->waitForReads();
}

void ViewModelTest::TearDown() {
    if (model) settle();
    QLocale::setDefault(oldLocale);
}

std::int64_t ViewModelTest::addDrive(const std::string& name, bool mounted,
                                     const std::optional<std::filesystem::path>& mountPath,
                                     const std::optional<std::string>& remoteURL) {
    const std::int64_t id = model->catalog().pool().write([&](Connection& db) {
        db.execute("INSERT INTO drives (fingerprint, name, first_seen, last_seen, is_mounted, mount_path, remote_url) "
                   "VALUES (?, ?, 0, 0, ?, ?, ?)",
                   {"fp-" + name, name, mounted, mountPath ? DatabaseValue(mountPath->string()) : DatabaseValue(),
                    remoteURL ? DatabaseValue(*remoteURL) : DatabaseValue()});
        return db.lastInsertRowId();
    });
    // The model rereads its drives, and settle waits for that read, so the new drive is in the
    // model before the id is returned.
    model->refreshDrives();
    settle();
    return id;
}

std::int64_t ViewModelTest::addFile(std::int64_t driveId, const std::string& path, std::int64_t size, int passThumb) {
    // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole path becomes the name;
    // "a/b.txt" gives name "b.txt" and ext "txt".
    const std::string name = path.substr(path.rfind('/') + 1);
    const auto dot = name.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    return model->catalog().pool().write([&](Connection& db) {
        db.execute("INSERT INTO files (drive_id, path, name, ext, size, modified, created, kind, is_dir, pass_thumb) "
                   "VALUES (?, ?, ?, ?, ?, 0, 0, ?, 0, ?)",
                   {driveId, path, name, ext, size, FileKind::of(ext).rawValue(), passThumb});
        return db.lastInsertRowId();
    });
}

void ViewModelTest::settle() {
    QCoreApplication::sendPostedEvents();
    model->waitForReads();
    QCoreApplication::sendPostedEvents();
}

void ViewModelTest::runDelayed() {
    // Moving the list out first means actions that queue new delays leave them for the next run
    // instead of this one.
    auto due = std::move(delayed);
    delayed.clear();
    for (auto& action : due) action();
    settle();
}

} // namespace pebblenook::test
