/*
 * Builds the model that each SearchViews panel test runs against, and lets tests put drive and
 * file rows straight into its catalogue. SetUp fixes the locale and points the model at a
 * catalogue under the temporary folder. It also hands the model the fake clock, the recording
 * desktop and an after hook that never runs what it is given. Rows written here bypass the model,
 * so addDrive refreshes and calls deliver, and hit reads the file and its drive back through the
 * catalogue.
 */
#include "PanelModelFixture.hpp"

#include "AppSupport/QuietModelOptions.hpp"

#include <QCoreApplication>
#include <QLocale>

namespace pebblenook::test {

void PanelModelTest::SetUp() {
    // Fixed so that the texts the tests compare exactly, such as dates and sizes, come out the
    // same on any host.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    auto options = quietModelOptions(CatalogPaths(dir.path() / "root"), diagnostics);
    options.clock = clock;
    options.workspace = desktop;
    // Delayed work handed to the model is dropped, so nothing fires later behind a test's back.
    options.after = [](std::chrono::milliseconds, std::function<void()>) {};
    model = std::make_unique<app::AppModel>(std::move(options));
    model->setWindows(&windows);
    // Waits for the model's first reads, so each test starts from a settled model.
    model->waitForReads();
}

void PanelModelTest::TearDown() {
    if (model) model->waitForReads();
}

std::int64_t PanelModelTest::addDrive(const std::string& name, std::optional<std::string> mountPath,
                                      std::optional<std::string> remoteURL) {
    const std::int64_t id = model->catalog().pool().write([&](Connection& db) {
        // is_mounted is true exactly when a mount path is given, and the fingerprint is built from
        // the name.
        db.execute("INSERT INTO drives (fingerprint, name, first_seen, last_seen, is_mounted, mount_path, remote_url) "
                   "VALUES (?, ?, 0, 0, ?, ?, ?)",
                   {"fp-" + name, name, mountPath.has_value(), mountPath, remoteURL});
        return db.lastInsertRowId();
    });
    // The row was written behind the model's back, so refreshDrives and deliver are needed before
    // the model's drive list shows it.
    model->refreshDrives();
    deliver();
    return id;
}

std::int64_t PanelModelTest::addFile(std::int64_t driveId, const std::string& path) {
    // For "Clips/a.mov" this gives the name "a.mov" and the ext "mov". With no slash, rfind gives
    // npos, and npos + 1 wraps to 0, so the whole path becomes the name. A name with no dot gets
    // an empty ext.
    const std::string name = path.substr(path.rfind('/') + 1);
    const auto dot = name.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    return model->catalog().pool().write([&](Connection& db) {
        db.execute("INSERT INTO files (drive_id, path, name, ext, size, modified, created, kind, is_dir) "
                   "VALUES (?, ?, ?, ?, 100, 1700000000, 1700000000, ?, 0)",
                   {driveId, path, name, ext, FileKind::of(ext).rawValue()});
        const auto id = db.lastInsertRowId();
        // The full-text row shares the file's rowid, so full-text hits map back to this file.
        db.execute("INSERT INTO fts (rowid, name, path, content, tags) VALUES (?, ?, ?, '', '')", {id, name, path});
        return id;
    });
}

SearchResult PanelModelTest::hit(std::int64_t fileId) {
    const FileRecord file = model->catalog().file(fileId).value();
    // The drive is read at this moment, not when the file was added, so a hit made after an
    // unmount carries no mount path.
    return SearchResult(file, model->catalog().drive(file.driveId).value(), 1, "filename");
}

void PanelModelTest::deliver() {
    // Events posted to the model run first, then the reads they start are waited for.
    QCoreApplication::sendPostedEvents(model.get());
    model->waitForReads();
}

} // namespace pebblenook::test
