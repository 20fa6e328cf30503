/*
 * Implements the library model fixture: each test gets a fresh AppModel on a catalogue under a
 * temporary folder, with a fake clock and a fixed locale. Delayed actions are recorded for the
 * test instead of being scheduled. Drive and file rows are written straight into the database
 * through the pool's write call. deliver() runs the events posted to the model and then waits for
 * its reads, which is how tests make queued work visible.
 */
#include "LibraryModelFixture.hpp"

#include "AppSupport/QuietModelOptions.hpp"

#include <QCoreApplication>
#include <QLocale>

namespace pebblenook::test {

void LibraryModelTest::SetUp() {
    // The locale is pinned so that formatted numbers such as a file count of 7090 read "7,090"
    // whatever the host's settings.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    auto options = quietModelOptions(CatalogPaths(dir.path() / "root"), diagnostics);
    options.clock = clock;
    // Nothing is scheduled here: each delay and action is stored in delayed, and a test runs the
    // action when it chooses, as the toast test does.
    options.after = [this](std::chrono::milliseconds delay, std::function<void()> action) {
        delayed.emplace_back(delay, std::move(action));
    };
    model = std::make_unique<app::AppModel>(std::move(options));
    model->setWindows(&windows);
    // Waiting here lets the model's initial reads finish before a test starts looking at it.
    model->waitForReads();
}

void LibraryModelTest::TearDown() {
    // Reads still in flight are waited for before the fixture's members, the model included, are
    // torn down.
    if (model) model->waitForReads();
}

std::int64_t LibraryModelTest::addDrive(const StoredDrive& row) {
    const std::int64_t id = model->catalog().pool().write([&](Connection& db) {
        // The fingerprint is "fp-" plus the name, and last_seen is set two hours (7200 s) before
        // the fake clock's now.
        db.execute("INSERT INTO drives (fingerprint, name, first_seen, last_seen, is_mounted, paused, file_count, "
                   "folder_path, remote_url) VALUES (?, ?, 0, ?, ?, ?, ?, ?, ?)",
                   {"fp-" + row.name, row.name, secondsSince1970(clock->now()) - 7200, row.mounted, row.paused,
                    row.fileCount, row.folderPath, row.remoteURL});
        // Inside the write call, so the id is that of the row this insert just made.
        return db.lastInsertRowId();
    });
    // The model's drive list does not see the new row until it is refreshed and the refresh is
    // delivered.
    model->refreshDrives();
    deliver();
    return id;
}

std::int64_t LibraryModelTest::addFile(std::int64_t driveId, const std::string& path) {
    // If the path has no '/', rfind gives npos and npos + 1 wraps to 0, so the whole path is the
    // name. For example, "photos/apple.jpg" gives "apple.jpg" and the extension "jpg"; a name with
    // no dot gets an empty extension.
    const std::string name = path.substr(path.rfind('/') + 1);
    const auto dot = name.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    return model->catalog().pool().write([&](Connection& db) {
        db.execute("INSERT INTO files (drive_id, path, name, ext, size, modified, created, kind, is_dir) "
                   "VALUES (?, ?, ?, ?, 100, 1700000000, 1700000000, ?, 0)",
                   {driveId, path, name, ext, FileKind::of(ext).rawValue()});
        const auto id = db.lastInsertRowId();
        // The full-text row takes the file's rowid and its name and path, with empty content and
        // tags, so searches find the file by name or path.
        db.execute("INSERT INTO fts (rowid, name, path, content, tags) VALUES (?, ?, ?, '', '')", {id, name, path});
        return id;
    });
}

void LibraryModelTest::deliver() {
    // Only events posted to the model object are dispatched here; after that, any reads they
    // started are awaited.
    QCoreApplication::sendPostedEvents(model.get());
    model->waitForReads();
}

} // namespace pebblenook::test
