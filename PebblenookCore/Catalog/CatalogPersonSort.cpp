#include "PebblenookCore/Catalog/Catalog.hpp"

#include "PebblenookCore/Faces/FaceMatch.hpp"
#include "PebblenookCore/Faces/FaceModel.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

namespace pebblenook {

namespace {

// A row's five highest similarities to the confirmed faces, highest first.
class BestFive {
public:
    void offer(float value) {
        if (value <= values_[4]) return;
        std::size_t i = 4;
        for (; i > 0 && values_[i - 1] < value; --i) values_[i] = values_[i - 1];
        values_[i] = value;
    }
    std::span<const float> first(std::size_t count) const { return std::span(values_).first(std::min<std::size_t>(count, 5)); }

private:
    std::array<float, 5> values_{-1, -1, -1, -1, -1};
};

} // namespace

Catalog::SortCounts Catalog::sort(std::int64_t personId) {
    return pool_->write([&](Connection& db) {
        FaceIndex& index = faceIndex_;
        const std::scoped_lock guard(index.lock);
        index.loadIfNeeded(db);
        const auto rowOf = [&](std::int64_t id) -> std::optional<std::size_t> {
            const auto found = index.row.find(id);
            if (found == index.row.end()) return std::nullopt;
            return found->second;
        };
        const auto vectorOf = [&](std::size_t row) { return index.matrix.data() + row * FaceIndex::dimensions; };

        std::vector<std::size_t> confirmed;
        db.forEach("SELECT id FROM faces WHERE person_id = ? AND state = 1 AND model = ? ORDER BY quality DESC LIMIT ?",
                   {personId, FaceModel::name, sortConfirmedLimit}, [&](const Row& row) {
                       if (auto r = rowOf(row.get<std::int64_t>("id"))) confirmed.push_back(*r);
                   });
        std::unordered_set<std::int64_t> open;
        db.forEach("SELECT id, state FROM faces WHERE person_id = ? AND state <> 1", {personId},
                   [&](const Row& row) { open.insert(row.get<std::int64_t>("id")); });
        std::unordered_set<std::int64_t> rejected;
        std::vector<std::size_t> rejectedRows;
        db.forEach("SELECT face_id FROM face_rejects WHERE person_id = ?", {personId}, [&](const Row& row) {
            const auto id = row.get<std::int64_t>("face_id");
            rejected.insert(id);
            if (auto r = rowOf(id)) rejectedRows.push_back(*r);
        });
        std::unordered_set<std::int64_t> unnamed;
        db.forEach("SELECT id FROM faces WHERE person_id IS NULL AND model = ?", {FaceModel::name},
                   [&](const Row& row) { unnamed.insert(row.get<std::int64_t>("id")); });

        // Only the rows that can move are scored: the best five and the closest
        // rejection of any other row would go unused.
        std::vector<std::size_t> movable;
        for (std::size_t r = 0; r < index.ids.size(); ++r) {
            const auto id = index.ids[r];
            if ((open.contains(id) || unnamed.contains(id)) && !rejected.contains(id)) movable.push_back(r);
        }

        SortCounts counts;
        const int c = int(confirmed.size());
        for (const auto r : movable) {
            const auto id = index.ids[r];
            std::optional<FaceMatch::Verdict> verdict;
            if (c > 0) {
                BestFive best;
                for (const auto other : confirmed) best.offer(FaceIndex::dot(vectorOf(r), vectorOf(other)));
                float closestNo = -1;
                for (const auto other : rejectedRows) closestNo = std::max(closestNo, FaceIndex::dot(vectorOf(r), vectorOf(other)));
                verdict = FaceMatch::verdict(best.first(std::size_t(c)), c, closestNo);
            }
            if (verdict) {
                db.execute("UPDATE faces SET person_id = ?, state = ?, score = ?, cluster = NULL WHERE id = ?",
                           {personId, verdict->state, double(verdict->score), id});
                ++(verdict->state == 2 ? counts.sure : counts.maybe);
            } else if (open.contains(id)) {
                db.execute("UPDATE faces SET person_id = NULL, state = 0, score = NULL, cluster = ? WHERE id = ?", {id, id});
            }
        }
        return counts;
    });
}

} // namespace pebblenook
