/*
 * Backs the person page tests with direct reads and writes on the temporary catalogue's SQL
 * tables. Writes go through the pool's write closures and reads through read closures, each
 * returning the value the test needs. Rows are inserted the way the faces pass and the people
 * operations would leave them. openPage tells the model that people changed and waits, then builds
 * and shows the page and waits again, so a test starts from a finished first load.
 */
#include "PeopleViews/PersonPageFixture.hpp"

#include "PebblenookCore/Faces/FaceIndex.hpp"

#include <QCoreApplication>

namespace pebblenook::test {

std::int64_t PersonPageTest::addPerson(const std::string& name) {
    // The row id is read inside the same write closure, so it belongs to this insert.
    return model->catalog().pool().write([&](Connection& db) {
        db.execute("INSERT INTO people (name, created) VALUES (?, 0)", {name});
        return db.lastInsertRowId();
    });
}

std::int64_t PersonPageTest::addFace(const StoredFace& face) {
    // An empty optional becomes a default-constructed DatabaseValue, and a present one wraps its
    // value.
    auto optional = [](const auto& value) { return value ? DatabaseValue(*value) : DatabaseValue(); };
    // Every test face gets the same vector: all zeros except a 1 in the first component, sized to
    // FaceIndex::dimensions and encoded for storage.
    std::vector<float> vector(FaceIndex::dimensions, 0.0f);
    vector[0] = 1.0f;
    return model->catalog().pool().write([&](Connection& db) {
        // The face takes its file's drive id. A file id with no row stores drive 0.
        const auto driveId = db.fetchScalar<std::int64_t>("SELECT drive_id FROM files WHERE id = ?", {face.fileId});
        // Only t, x, quality, person, state and score vary. y, w and h are fixed at 0.1 and the
        // model name is constant.
        db.execute("INSERT INTO faces (file_id, drive_id, t, x, y, w, h, quality, model, vector, person_id, state, score) "
                   "VALUES (?, ?, ?, ?, 0.1, 0.1, 0.1, ?, 'test-only-model', ?, ?, ?, ?)",
                   {face.fileId, driveId.value_or(0), optional(face.t), face.x, face.quality, FaceIndex::encode(vector),
                    optional(face.person), face.state, optional(face.score)});
        return db.lastInsertRowId();
    });
}

void PersonPageTest::reject(std::int64_t faceId, std::int64_t personId) {
    model->catalog().pool().write([&](Connection& db) {
        db.execute("INSERT INTO face_rejects (face_id, person_id) VALUES (?, ?)", {faceId, personId});
    });
}

PersonPageTest::Placement PersonPageTest::placement(std::int64_t faceId) {
    return model->catalog().pool().read([&](Connection& db) {
        // The optional is dereferenced, so the face must exist.
        return *db.fetchOne<Placement>("SELECT person_id, state FROM faces WHERE id = ?", {faceId}, [](const Row& row) {
            return Placement{row.optional<std::int64_t>("person_id"), row.get<int>("state")};
        });
    });
}

std::set<std::int64_t> PersonPageTest::rejections(std::int64_t personId) {
    const auto ids = model->catalog().pool().read([&](Connection& db) {
        return db.fetchAll<std::int64_t>("SELECT face_id FROM face_rejects WHERE person_id = ?", {personId},
                                         [](const Row& row) { return row.at<std::int64_t>(0); });
    });
    // Duplicate rejection rows for one face collapse into a single id.
    return {ids.begin(), ids.end()};
}

std::optional<std::string> PersonPageTest::personName(std::int64_t personId) {
    return model->catalog().pool().read([&](Connection& db) {
        return db.fetchScalar<std::string>("SELECT name FROM people WHERE id = ?", {personId});
    });
}

bool PersonPageTest::personHidden(std::int64_t personId) {
    return model->catalog().pool().read([&](Connection& db) {
        // A missing person reads as not hidden.
        return db.fetchScalar<bool>("SELECT hidden FROM people WHERE id = ?", {personId}).value_or(false);
    });
}

// The model is told about the change and settled first, so the new page starts from current
// people. After showing, it settles again so the first load has landed.
std::unique_ptr<app::PersonPage> PersonPageTest::openPage(std::int64_t personId) {
    model->notePeopleChanged(true);
    settle();
    auto page = std::make_unique<app::PersonPage>(*model, personId);
    page->resize(900, 700);
    page->show();
    settle();
    return page;
}

} // namespace pebblenook::test
