/*
 * Implements the people fixture. startModel builds an AppModel on the temporary catalogue with
 * quiet options, the fake clock and a scheduler that drops every delayed call. The add helpers
 * write rows straight into the catalogue through its write pool and return the new row ids, and
 * count reads a single number back. Only addDrive tells the model about its change; after the
 * other helpers, a test calls notePeopleChanged or refreshWork itself. deliver pumps queued Qt
 * events and waits for the model's reads, so tests can check results synchronously.
 */
#include "PeopleViews/PeopleModelFixture.hpp"

#include "AppSupport/QuietModelOptions.hpp"
#include "PebblenookCore/Catalog/FileKind.hpp"
#include "PebblenookCore/Faces/FaceIndex.hpp"
#include "PebblenookCore/Faces/FaceModel.hpp"

#include <QCoreApplication>

#include <fstream>
#include <vector>

namespace pebblenook::test {

void PeopleModelTest::TearDown() {
    // model is null in a test that never started it. Waiting lets running reads end before the
    // fixture's members are destroyed.
    if (model) model->waitForReads();
}

void PeopleModelTest::startModel(bool facesOn) {
    if (facesOn) {
        const auto folder = FaceModel::dir(paths.models());
        // Two empty files under the models folder are enough for the models to count as installed.
        // The switch is written to the catalogue before the model is made.
        std::filesystem::create_directories(folder);
        std::ofstream(folder / FaceModel::detectorFile);
        std::ofstream(folder / FaceModel::recognizerFile);
        Catalog(paths).setFacesEnabled(true);
    }
    auto options = quietModelOptions(paths, diagnostics);
    options.clock = clock;
    // Delayed callbacks are discarded, so nothing runs later on its own and every step happens
    // when the test asks for it.
    options.after = [](std::chrono::milliseconds, std::function<void()>) {};
    if (facesSource) {
        // A download function exists, so the build reads as having a source, but calling it
        // throws.
        options.facesDownload = [](const std::filesystem::path&, const std::function<void(double)>&,
                                   const std::function<void(const DownloadDetail&)>&,
                                   std::stop_token) { throw std::runtime_error("not in this test"); };
    }
    model = std::make_unique<app::AppModel>(std::move(options));
    model->setWindows(&windows);
    // Applies the model's first reads before the test goes on.
    deliver();
}

void PeopleModelTest::deliver() {
    QCoreApplication::sendPostedEvents();
    model->waitForReads();
    // Answers lay widgets out anew; a relayout can ask for another.
    QCoreApplication::sendPostedEvents();
    // A second pass takes the event posted by the first pass's relayout; a deeper chain would stay
    // queued.
    QCoreApplication::sendPostedEvents();
}

std::int64_t PeopleModelTest::addDrive(const std::string& name, bool mounted) {
    const std::int64_t id = model->catalog().pool().write([&](Connection& db) {
        db.execute("INSERT INTO drives (fingerprint, name, first_seen, last_seen, is_mounted) VALUES (?, ?, 0, 0, ?)",
                   {"fp-" + name, name, mounted});
        return db.lastInsertRowId();
    });
    // The model's drive list is read again, so the new drive shows without a separate call.
    model->refreshDrives();
    deliver();
    return id;
}

std::int64_t PeopleModelTest::addFile(std::int64_t driveId, const std::string& path, int passFaces, std::int64_t size) {
    // When there is no '/', rfind gives npos and npos + 1 wraps to 0, so the whole path is the
    // name. "Photos/2019/a.jpg" gives "a.jpg" and the extension "jpg". A name without a dot, such
    // as "2019", gets an empty extension and is stored as a folder.
    const std::string name = path.substr(path.rfind('/') + 1);
    const auto dot = name.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    const bool isDir = ext.empty();
    return model->catalog().pool().write([&](Connection& db) {
        db.execute("INSERT INTO files (drive_id, path, name, ext, size, modified, created, kind, is_dir, pass_faces) "
                   "VALUES (?, ?, ?, ?, ?, 0, 0, ?, ?, ?)",
                   {driveId, path, name, ext, size, std::string(FileKind::of(ext).rawValue()), isDir, passFaces});
        return db.lastInsertRowId();
    });
}

void PeopleModelTest::addFiles(std::int64_t driveId, const std::string& prefix, const std::string& ext, int count,
                               int passFaces) {
    // Every row goes in one write. The path equals the name, the size is 1000 and no row is a
    // folder.
    model->catalog().pool().write([&](Connection& db) {
        for (int i = 0; i < count; ++i) {
            const std::string name = prefix + std::to_string(i) + "." + ext;
            db.execute("INSERT INTO files (drive_id, path, name, ext, size, modified, created, kind, is_dir, pass_faces) "
                       "VALUES (?, ?, ?, ?, 1000, 0, 0, ?, 0, ?)",
                       {driveId, name, name, ext, std::string(FileKind::of(ext).rawValue()), passFaces});
        }
    });
}

void PeopleModelTest::addSingles(std::int64_t driveId, int count) {
    // Every single's vector is the same unit vector on axis 0; the singles are kept apart only by
    // each having its own cluster.
    std::vector<float> vector(FaceIndex::dimensions, 0.0f);
    vector[0] = 1.0f;
    const auto encoded = FaceIndex::encode(vector);
    model->catalog().pool().write([&](Connection& db) {
        for (int i = 0; i < count; ++i) {
            // The counter carries across calls, so two calls of 2 make single0 to single3 and the
            // names never repeat.
            const std::string name = "single" + std::to_string(singlesMade_++) + ".jpg";
            db.execute("INSERT INTO files (drive_id, path, name, ext, size, modified, created, kind, is_dir, pass_faces) "
                       "VALUES (?, ?, ?, 'jpg', 1000, 0, 0, 'image', 0, 1)",
                       {driveId, name, name});
            const std::int64_t file = db.lastInsertRowId();
            db.execute("INSERT INTO faces (file_id, drive_id, x, y, w, h, quality, model, vector) "
                       "VALUES (?, ?, 0.5, 0.1, 0.1, 0.1, 0.5, ?, ?)",
                       {file, driveId, std::string(FaceModel::name), encoded});
            // In SQL, last_insert_rowid() is the face just inserted, so its cluster becomes its
            // own id.
            db.execute("UPDATE faces SET cluster = id WHERE id = last_insert_rowid()");
        }
    });
}

std::int64_t PeopleModelTest::addPerson(const std::string& name, bool hidden) {
    return model->catalog().pool().write([&](Connection& db) {
        db.execute("INSERT INTO people (name, created, hidden) VALUES (?, 0, ?)", {name, hidden});
        return db.lastInsertRowId();
    });
}

std::int64_t PeopleModelTest::addFace(std::int64_t fileId, std::optional<std::int64_t> person,
                                      std::optional<std::int64_t> cluster, double quality, int axis) {
    std::vector<float> vector(FaceIndex::dimensions, 0.0f);
    // axis indexes the vector and must be below FaceIndex::dimensions.
    vector[std::size_t(axis)] = 1.0f;
    return model->catalog().pool().write([&](Connection& db) {
        // The face takes its drive from the file row, or 0 when no such file exists.
        const auto driveId = db.fetchScalar<std::int64_t>("SELECT drive_id FROM files WHERE id = ?", {fileId});
        // An empty optional is stored as NULL.
        const auto optional = [](const auto& value) { return value ? DatabaseValue(*value) : DatabaseValue(); };
        db.execute("INSERT INTO faces (file_id, drive_id, x, y, w, h, quality, model, vector, person_id, state, cluster) "
                   "VALUES (?, ?, 0.5, 0.1, 0.1, 0.1, ?, ?, ?, ?, ?, ?)",
                   {fileId, driveId.value_or(0), quality, std::string(FaceModel::name), FaceIndex::encode(vector),
                    optional(person), person ? 1 : 0, optional(cluster)});
        const std::int64_t id = db.lastInsertRowId();
        // A face that founds a group names it.
        if (!person && !cluster) db.execute("UPDATE faces SET cluster = id WHERE id = ?", {id});
        return id;
    });
}

void PeopleModelTest::refreshWork() {
    model->refreshWork(true);
    deliver();
}

std::int64_t PeopleModelTest::count(const std::string& sql) {
    // A NULL or missing result counts as 0.
    return model->catalog().pool().read([&](Connection& db) { return db.fetchScalar<std::int64_t>(sql).value_or(0); });
}

} // namespace pebblenook::test
