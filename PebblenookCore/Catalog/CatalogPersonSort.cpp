#include "PebblenookCore/Catalog/Catalog.hpp"

#include "PebblenookCore/Database/DecodingError.hpp"
#include "PebblenookCore/Faces/FaceBlock.hpp"
#include "PebblenookCore/Faces/FaceMatch.hpp"
#include "PebblenookCore/Faces/FaceModel.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <thread>
#include <unordered_map>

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

// What the sort's queries say of an index row.
enum RowRole : std::uint8_t { openFace = 1, unnamedFace = 2, rejectedFace = 4 };

using Verdicts = std::vector<std::optional<FaceMatch::Verdict>>;

// What an open face's row records of a verdict: its state and score, with no group.
struct Held {
    std::int64_t state;
    double score;
    bool holds(const FaceMatch::Verdict& verdict) const {
        return state == verdict.state && score == double(verdict.score);
    }
};

// None when the row holds anything a verdict's write would change, or cannot be read.
std::optional<Held> held(const Row& row) {
    try {
        if (!row.isNull("cluster") || row.isNull("score")) return std::nullopt;
        return Held{row.get<std::int64_t>("state"), row.get<double>("score")};
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

// Faces scored in one product; a multiple of what the product keeps in cache at once.
constexpr std::size_t facesPerBatch = 96;
// Below this many similarities (about a millisecond) a thread costs more to start than it saves.
constexpr std::size_t similaritiesPerThread = 32768;
constexpr unsigned maximumThreads = 8;

// Decides the rows `movable[first, end)` against the person's confirmed and rejected faces.
void decide(const FaceIndex& index, std::span<const std::size_t> movable, const FaceBlock& confirmed,
            const FaceBlock& rejected, Verdicts& verdicts, std::size_t first, std::size_t end) {
    const auto c = confirmed.size();
    std::vector<const float*> faces;
    std::vector<float> toConfirmed(facesPerBatch * c);
    std::vector<float> toRejected(facesPerBatch * rejected.size());
    for (std::size_t batch = first; batch < end; batch += facesPerBatch) {
        const std::size_t count = std::min(facesPerBatch, end - batch);
        faces.clear();
        for (std::size_t f = batch; f < batch + count; ++f) {
            faces.push_back(index.matrix.data() + movable[f] * FaceIndex::dimensions);
        }
        confirmed.similarities(faces, toConfirmed);
        rejected.similarities(faces, toRejected);
        for (std::size_t f = 0; f < count; ++f) {
            BestFive best;
            const float* yes = toConfirmed.data() + f * c;
            for (std::size_t k = 0; k < c; ++k) best.offer(yes[k]);
            float closestNo = -1;
            const float* no = toRejected.data() + f * rejected.size();
            for (std::size_t k = 0; k < rejected.size(); ++k) closestNo = std::max(closestNo, no[k]);
            verdicts[batch + f] = FaceMatch::verdict(best.first(c), int(c), closestNo);
        }
    }
}

// The same over a few threads, each deciding its own stretch of rows.
Verdicts decideAll(const FaceIndex& index, std::span<const std::size_t> movable, const FaceBlock& confirmed,
                   const FaceBlock& rejected) {
    Verdicts verdicts(movable.size());
    const std::size_t work = movable.size() * (confirmed.size() + rejected.size());
    const std::size_t wanted = (work + similaritiesPerThread - 1) / similaritiesPerThread;
    const std::size_t hardware = std::thread::hardware_concurrency();
    const std::size_t threads = std::clamp<std::size_t>(std::min(wanted, hardware), 1, maximumThreads);
    const std::size_t share = (movable.size() + threads - 1) / threads;
    std::vector<std::exception_ptr> failures(threads);
    {
        std::vector<std::jthread> helpers;
        for (std::size_t t = 1; t < threads; ++t) {
            const auto first = std::min(movable.size(), t * share);
            const auto end = std::min(movable.size(), first + share);
            helpers.emplace_back([&, t, first, end] {
                try {
                    decide(index, movable, confirmed, rejected, verdicts, first, end);
                } catch (...) {
                    failures[t] = std::current_exception();
                }
            });
        }
        decide(index, movable, confirmed, rejected, verdicts, 0, std::min(share, movable.size()));
    }
    for (const auto& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
    return verdicts;
}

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

        std::vector<const float*> confirmed;
        db.forEach("SELECT id FROM faces WHERE person_id = ? AND state = 1 AND model = ? ORDER BY quality DESC LIMIT ?",
                   {personId, FaceModel::name, sortConfirmedLimit}, [&](const Row& row) {
                       if (auto r = rowOf(row.get<std::int64_t>("id"))) confirmed.push_back(vectorOf(*r));
                   });
        std::vector<std::uint8_t> roles(index.ids.size(), 0);
        // What each open face records now, so that a verdict it already holds is not
        // written again: most answers leave most of a person's faces as they were.
        std::unordered_map<std::size_t, Held> before;
        db.forEach("SELECT id, state, score, cluster FROM faces WHERE person_id = ? AND state <> 1", {personId},
                   [&](const Row& row) {
                       const auto r = rowOf(row.get<std::int64_t>("id"));
                       if (!r) return;
                       roles[*r] |= openFace;
                       if (const auto stored = held(row)) before.emplace(*r, *stored);
                   });
        std::vector<const float*> rejected;
        db.forEach("SELECT face_id FROM face_rejects WHERE person_id = ?", {personId}, [&](const Row& row) {
            const auto id = row.get<std::int64_t>("face_id");
            if (auto r = rowOf(id)) {
                roles[*r] |= rejectedFace;
                rejected.push_back(vectorOf(*r));
            }
        });
        // The index holds only faces of the current model, so it filters by model
        // itself; without that test the query reads the person index alone, not
        // every unnamed face's row.
        db.forEach("SELECT id FROM faces WHERE person_id IS NULL", {},
                   [&](const Row& row) {
                       if (auto r = rowOf(row.get<std::int64_t>("id"))) roles[*r] |= unnamedFace;
                   });

        // Only the rows that can move are scored: the best five and the closest
        // rejection of any other row would go unused.
        std::vector<std::size_t> movable;
        for (std::size_t r = 0; r < roles.size(); ++r) {
            if ((roles[r] & (openFace | unnamedFace)) && !(roles[r] & rejectedFace)) movable.push_back(r);
        }
        const Verdicts verdicts = confirmed.empty()
                                      ? Verdicts(movable.size())
                                      : decideAll(index, movable, FaceBlock(confirmed), FaceBlock(rejected));

        SortCounts counts;
        for (std::size_t m = 0; m < movable.size(); ++m) {
            const auto r = movable[m];
            const auto id = index.ids[r];
            if (const auto& verdict = verdicts[m]) {
                const auto stored = before.find(r);
                if (stored == before.end() || !stored->second.holds(*verdict)) {
                    db.execute("UPDATE faces SET person_id = ?, state = ?, score = ?, cluster = NULL WHERE id = ?",
                               {personId, verdict->state, double(verdict->score), id});
                }
                ++(verdict->state == 2 ? counts.sure : counts.maybe);
            } else if (roles[r] & openFace) {
                db.execute("UPDATE faces SET person_id = NULL, state = 0, score = NULL, cluster = ? WHERE id = ?",
                           {id, id});
            }
        }
        return counts;
    });
}

} // namespace pebblenook
