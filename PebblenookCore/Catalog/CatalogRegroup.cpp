#include "PebblenookCore/Catalog/Catalog.hpp"

#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Faces/FaceModel.hpp"
#include "PebblenookCore/Faces/FaceRegrouping.hpp"

#include <algorithm>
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
        // A reading begun before, by the reader these files are sent back from, would
        // mark them done again: counted inside the write, so every store after it sees it.
        ++faceDataGeneration_;
        const auto changed =
            db.execute("UPDATE files SET pass_faces = 0 WHERE pass_faces <> 0 AND is_dir = 0 AND kind IN ('image', 'video')\n"
                       "AND id NOT IN (SELECT file_id FROM faces WHERE state = 1)\n"
                       "AND id NOT IN (SELECT a.file_id FROM faces a JOIN face_rejects r ON r.face_id = a.id)");
        setSetting(facesReaderKey, done);
        return int(changed);
    });
}

int Catalog::regroupUnnamedFaces(std::stop_token stop) {
    const auto plan = planRegrouping(stop);
    return plan ? applyRegrouping(*plan) : 0;
}

std::optional<Catalog::FaceRegroupPlan> Catalog::planRegrouping(std::stop_token stop) {
    FaceRegroupPlan plan;
    // The face list and the vectors come from one snapshot; only the unnamed faces'
    // rows are copied, and the long work after it runs on the copy without the lock.
    const auto matrix = pool_->read([&](Connection& db) {
        std::vector<float> rows;
        const std::scoped_lock guard(faceIndex_.lock);
        faceIndex_.loadIfNeeded(db);
        plan.newest = db.fetchScalar<std::int64_t>("SELECT max(id) FROM faces").value_or(0);
        db.forEach("SELECT id, cluster FROM faces WHERE person_id IS NULL AND model = ? ORDER BY id", {FaceModel::name},
                   [&](const Row& row) {
                       const auto id = row.get<std::int64_t>("id");
                       const auto found = faceIndex_.row.find(id);
                       if (found == faceIndex_.row.end()) {
                           // Not comparable: keeps its group. One not placed yet may be placed meanwhile.
                           if (!row.optional<std::int64_t>("cluster")) plan.unplaced.push_back(id);
                           return;
                       }
                       const auto* vector = faceIndex_.matrix.data() + found->second * FaceIndex::dimensions;
                       plan.ids.push_back(id);
                       plan.stored.push_back(row.optional<std::int64_t>("cluster"));
                       rows.insert(rows.end(), vector, vector + FaceIndex::dimensions);
                   });
        return rows;
    });

    auto groups = FaceRegrouping::groups(plan.ids, matrix, stop);
    if (!groups || stop.stop_requested()) return std::nullopt;
    plan.groups = std::move(*groups);
    return plan;
}

int Catalog::applyRegrouping(const FaceRegroupPlan& plan) {
    std::unordered_map<std::int64_t, int> sizes;
    for (const auto group : plan.groups) ++sizes[group];
    int shared = 0;
    for (const auto& [group, size] : sizes) shared += size >= 2 ? 1 : 0;

    const auto again = pool_->write([&](Connection& db) {
        for (std::size_t i = 0; i < plan.groups.size(); ++i) {
            if (plan.stored[i] == plan.groups[i]) continue;
            // A face named meanwhile keeps its person.
            db.execute("UPDATE faces SET cluster = ? WHERE id = ? AND person_id IS NULL", {plan.groups[i], plan.ids[i]});
        }
        // Faces placed since the plan was read joined another face's group as it was
        // then; they leave it and are placed again below, against the groups written now.
        // Faces alone in their own group (founders, faces said not to be someone) stay.
        std::vector<std::int64_t> placedMeanwhile;
        const auto joined = [&](const Row& row) { placedMeanwhile.push_back(row.at<std::int64_t>(0)); };
        db.forEach("SELECT id FROM faces WHERE person_id IS NULL AND cluster <> id AND model = ? AND id > ?",
                   {FaceModel::name, plan.newest}, joined);
        for (const auto id : plan.unplaced) {
            db.forEach("SELECT id FROM faces WHERE id = ? AND person_id IS NULL AND cluster <> id", {id}, joined);
        }
        std::sort(placedMeanwhile.begin(), placedMeanwhile.end());
        for (const auto id : placedMeanwhile) db.execute("UPDATE faces SET cluster = NULL WHERE id = ?", {id});
        setSetting(facesGroupingKey, done);
        return placedMeanwhile;
    });
    for (const auto id : again) {
        const auto vector = pool_->read([&](Connection& db) {
            std::optional<std::vector<float>> out;
            db.forEach("SELECT vector FROM faces WHERE id = ?", {id},
                       [&](const Row& row) { out = FaceIndex::decode(row.get<BlobBytes>("vector")); });
            return out;
        });
        // A damaged vector matches nothing and founds a group of its own.
        place(id, vector.value_or(std::vector<float>{}));
    }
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
