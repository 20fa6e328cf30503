#include "PebblenookCore/Catalog/Catalog.hpp"

#include "PebblenookCore/Faces/FaceMatch.hpp"

#include <algorithm>
#include <functional>
#include <set>
#include <thread>
#include <unordered_map>

namespace pebblenook {

namespace {

// The mean of the best three, highest first after the sort.
float topThreeMean(std::vector<float>& values) {
    std::sort(values.begin(), values.end(), std::greater<>());
    const auto n = std::min<std::size_t>(3, values.size());
    float sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += values[i];
    return sum / float(n);
}

// Rows scored by one thread at least: fewer are not worth a thread.
constexpr std::size_t rowsPerThread = 16'384;
constexpr std::size_t maximumThreads = 8;

// `index.similarities(vector)`, the rows split among a few threads: the scan is bound
// by memory, which several cores read faster than one. Each row is scored alone, so
// the split changes no value.
std::vector<float> allSimilarities(const FaceIndex& index, std::span<const float> vector) {
    const std::size_t rows = index.ids.size();
    const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t threads = std::min({rows / rowsPerThread, hardware, maximumThreads});
    if (threads < 2 || vector.size() != FaceIndex::dimensions) return index.similarities(vector);
    std::vector<float> out(rows);
    const auto score = [&](std::size_t part) {
        const std::size_t end = rows * (part + 1) / threads;
        for (std::size_t i = rows * part / threads; i < end; ++i) {
            out[i] = FaceIndex::dot(index.matrix.data() + i * FaceIndex::dimensions, vector.data());
        }
    };
    {
        std::vector<std::jthread> helpers;
        for (std::size_t part = 1; part < threads; ++part) helpers.emplace_back(score, part);
        score(0);
    }
    return out;
}

} // namespace

void Catalog::place(std::int64_t faceId, std::span<const float> vector) {
    pool_->write([&](Connection& db) {
        // A face deleted since it was stored (all face data, or its file) has no place,
        // and its vector no row in the index.
        if (!db.fetchScalar<std::int64_t>("SELECT id FROM faces WHERE id = ?", {faceId})) return;
        FaceIndex& index = faceIndex_;
        const std::scoped_lock guard(index.lock);
        index.loadIfNeeded(db);
        index.append(faceId, vector);
        // Named people are judged on their few faces, scored one by one; the whole index is
        // scored only when no one is chosen. Either way each value is the same dot product.
        const auto rowOf = [&](std::int64_t id) -> std::optional<std::size_t> {
            const auto found = index.row.find(id);
            if (found == index.row.end() || found->second >= index.ids.size() ||
                vector.size() != FaceIndex::dimensions) {
                return std::nullopt;
            }
            return found->second;
        };
        const auto similarity = [&](std::int64_t id) -> std::optional<float> {
            const auto row = rowOf(id);
            if (!row) return std::nullopt;
            return FaceIndex::dot(index.matrix.data() + *row * FaceIndex::dimensions, vector.data());
        };

        std::unordered_map<std::int64_t, std::vector<float>> confirmed;
        // Person by person through the (person, state) index: only confirmed faces are read,
        // not every face that has a person.
        db.forEach("SELECT f.id AS id, f.person_id AS person_id FROM people p CROSS JOIN faces f\n"
                   "ON f.person_id = p.id AND f.state = 1 WHERE f.id <> ?",
                   {faceId},
                   [&](const Row& row) {
                       if (auto s = similarity(row.get<std::int64_t>("id"))) {
                           confirmed[row.get<std::int64_t>("person_id")].push_back(*s);
                       }
                   });
        std::unordered_map<std::int64_t, float> closestNo;
        if (!confirmed.empty()) {
            db.forEach("SELECT face_id, person_id FROM face_rejects", {}, [&](const Row& row) {
                if (auto s = similarity(row.get<std::int64_t>("face_id"))) {
                    const auto [it, added] = closestNo.try_emplace(row.get<std::int64_t>("person_id"), -1.0f);
                    it->second = std::max(it->second, *s);
                }
            });
        }

        std::optional<std::pair<std::int64_t, FaceMatch::Verdict>> best;
        for (auto& [personId, list] : confirmed) {
            std::sort(list.begin(), list.end(), std::greater<>());
            const auto no = closestNo.find(personId);
            const auto verdict = FaceMatch::verdict(std::span(list).first(std::min<std::size_t>(5, list.size())),
                                                    int(list.size()), no == closestNo.end() ? -1.0f : no->second);
            if (verdict && (!best || verdict->score > best->second.score)) best.emplace(personId, *verdict);
        }
        if (best) {
            db.execute("UPDATE faces SET person_id = ?, state = ?, score = ?, cluster = NULL WHERE id = ?",
                       {best->first, best->second.state, double(best->second.score), faceId});
            return;
        }

        const auto similarities = allSimilarities(index, vector);
        const auto member = [&](std::int64_t id) -> std::optional<float> {
            const auto row = rowOf(id);
            if (!row || *row >= similarities.size()) return std::nullopt;
            return similarities[*row];
        };
        std::vector<std::int64_t> neighbours;
        for (std::size_t i = 0; i < similarities.size(); ++i) {
            if (index.ids[i] != faceId && similarities[i] >= FaceMatch::group) neighbours.push_back(index.ids[i]);
        }
        std::set<std::int64_t> groups;
        for (std::size_t start = 0; start < neighbours.size(); start += neighbourChunk) {
            const auto end = std::min(neighbours.size(), start + neighbourChunk);
            // By id, never through the person index: that would read every unnamed face.
            std::string sql = "SELECT DISTINCT cluster FROM faces WHERE +person_id IS NULL AND +cluster IS NOT NULL AND id IN (";
            std::vector<DatabaseValue> ids;
            for (auto i = start; i < end; ++i) {
                sql += i == start ? "?" : ",?";
                ids.emplace_back(neighbours[i]);
            }
            sql += ")";
            db.forEach(sql, ids, [&](const Row& row) { groups.insert(row.at<std::int64_t>(0)); });
        }

        std::optional<std::pair<std::int64_t, float>> chosen;
        for (const auto group : groups) {
            std::vector<float> members;
            db.forEach("SELECT id FROM faces WHERE cluster = ? AND +person_id IS NULL AND id <> ?", {group, faceId},
                       [&](const Row& row) {
                           if (auto s = member(row.get<std::int64_t>("id"))) members.push_back(*s);
                       });
            if (members.empty()) continue;
            const float mean = topThreeMean(members);
            if (mean >= FaceMatch::groupWhole && (!chosen || mean > chosen->second)) chosen.emplace(group, mean);
        }
        db.execute("UPDATE faces SET cluster = ?, score = NULL WHERE id = ?", {chosen ? chosen->first : faceId, faceId});
    });
}

} // namespace pebblenook
