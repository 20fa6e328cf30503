#include "PebblenookCore/Catalog/Catalog.hpp"

#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Faces/FaceModel.hpp"
#include "PebblenookCore/Faces/FaceRegrouping.hpp"

#include <exception>
#include <unordered_map>

namespace pebblenook {

namespace {

constexpr std::string_view done = "2";

// A failed read counts as still due.
bool due(Catalog& catalog, std::string_view key) {
    try {
        return catalog.setting(key) != done;
    } catch (const std::exception&) {
        return true;
    }
}

} // namespace

bool Catalog::facesNeedRelook() { return due(*this, facesReaderKey); }

bool Catalog::facesNeedRegrouping() { return due(*this, facesGroupingKey); }

int Catalog::relookUnansweredFaces() {
    return pool_->write([&](Connection& db) {
        const auto changed =
            db.execute("UPDATE files SET pass_faces = 0 WHERE pass_faces <> 0 AND is_dir = 0 AND kind IN ('image', 'video')\n"
                       "AND id NOT IN (SELECT file_id FROM faces WHERE state = 1)\n"
                       "AND id NOT IN (SELECT a.file_id FROM faces a JOIN face_rejects r ON r.face_id = a.id)");
        setSetting(facesReaderKey, done);
        return int(changed);
    });
}

int Catalog::regroupUnnamedFaces(std::stop_token stop) {
    struct Unnamed {
        std::vector<std::int64_t> ids;
        std::vector<std::optional<std::int64_t>> stored;  // the group each has now
        std::vector<float> matrix;
    };
    // The face list and the vectors come from one snapshot; only the unnamed faces'
    // rows are copied, and the long work after it runs on the copy without the lock.
    const auto unnamed = pool_->read([&](Connection& db) {
        Unnamed faces;
        const std::scoped_lock guard(faceIndex_.lock);
        faceIndex_.loadIfNeeded(db);
        db.forEach("SELECT id, cluster FROM faces WHERE person_id IS NULL AND model = ? ORDER BY id", {FaceModel::name},
                   [&](const Row& row) {
                       const auto id = row.get<std::int64_t>("id");
                       const auto found = faceIndex_.row.find(id);
                       if (found == faceIndex_.row.end()) return;  // not comparable: keeps its group
                       const auto* vector = faceIndex_.matrix.data() + found->second * FaceIndex::dimensions;
                       faces.ids.push_back(id);
                       faces.stored.push_back(row.optional<std::int64_t>("cluster"));
                       faces.matrix.insert(faces.matrix.end(), vector, vector + FaceIndex::dimensions);
                   });
        return faces;
    });

    const auto groups = FaceRegrouping::groups(unnamed.ids, unnamed.matrix, stop);
    if (!groups || stop.stop_requested()) return 0;

    std::unordered_map<std::int64_t, int> sizes;
    for (const auto group : *groups) ++sizes[group];
    int shared = 0;
    for (const auto& [group, size] : sizes) shared += size >= 2 ? 1 : 0;

    pool_->write([&](Connection& db) {
        for (std::size_t i = 0; i < groups->size(); ++i) {
            if (unnamed.stored[i] == (*groups)[i]) continue;
            // A face named meanwhile keeps its person.
            db.execute("UPDATE faces SET cluster = ? WHERE id = ? AND person_id IS NULL", {(*groups)[i], unnamed.ids[i]});
        }
        setSetting(facesGroupingKey, done);
    });
    return shared;
}

void Catalog::upgradeFaceGroupsIfNeeded(std::stop_token stop) noexcept {
    const auto attempt = [](std::string_view step, auto&& body) {
        try {
            body();
        } catch (const std::exception& error) {
            Diagnostics::shared().note("faces upgrade: " + std::string(step) + " failed: " + error.what());
        } catch (...) {
            Diagnostics::shared().note("faces upgrade: " + std::string(step) + " failed");
        }
    };
    if (facesNeedRelook()) attempt("re-reading", [&] { relookUnansweredFaces(); });
    if (!facesNeedRegrouping()) return;

    std::optional<std::int64_t> faces;
    try {
        faces = pool_->read([](Connection& db) { return db.fetchScalar<std::int64_t>("SELECT count(*) FROM faces"); });
    } catch (...) {
    }
    if (faces.value_or(0) == 0) {
        attempt("grouping", [&] { setSetting(facesGroupingKey, done); });
        return;
    }
    attempt("regrouping", [&] { regroupUnnamedFaces(stop); });

    std::vector<Person> everyone;
    attempt("people", [&] { everyone = people(true, std::nullopt); });
    for (const auto& person : everyone) {
        if (stop.stop_requested()) return;
        attempt("sort", [&] { sort(person.id); });
    }
}

} // namespace pebblenook
