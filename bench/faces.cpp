// Face matching costs: the similarities of one face to 100,000 stored faces (one
// matrix-vector product; target under 40 ms on 2 cores), placing one new face in
// a catalogue of 10,000 and of 100,000 faces, where faces of one person resemble
// each other as real ones do, and rebuilding the groups of 5,000 unnamed faces
// (the regrouping whole, and its grouping rule alone).
#include "BenchFaces.hpp"
#include "PebblenookCore/Faces/FaceRegrouping.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace pebblenook;
using namespace pebblenook::bench;

namespace {

constexpr int identities = defaultIdentities;

void similarities(benchmark::State& state) {
    FaceIndex index;
    index.loaded = true;
    FaceMaker maker(1);
    for (std::int64_t id = 1; id <= state.range(0); ++id) index.append(id, maker.face(maker.identity()));
    const auto query = maker.face(7);
    std::vector<float> out;
    for (auto _ : state) {
        index.similarities(query, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(similarities)->Arg(100'000)->Unit(benchmark::kMillisecond);

// A catalogue of `count` placed faces: a tenth of the identities are named people
// with five confirmed faces, the rest sit in groups of their look-alikes.
struct FaceCatalogue : BenchCatalogue {
    std::vector<std::int64_t> waiting;  // inserted, not yet placed
    std::vector<std::vector<float>> waitingVectors;

    FaceCatalogue(std::int64_t count, int newFaces) {
        FaceMaker maker(2);
        catalog->pool().write([&](Connection& db) {
            for (int p = 0; p < identities / 10; ++p) {
                db.execute("INSERT INTO people (name, created) VALUES (?, 0)", {"Person " + std::to_string(p)});
            }
            std::vector<std::int64_t> founders(identities, 0);
            std::vector<int> confirmed(identities, 0);
            for (std::int64_t i = 0; i < count; ++i) {
                const int who = int(i % identities);
                const auto id = insert(db, maker.face(who));
                if (who < identities / 10) {
                    const bool sure = confirmed[std::size_t(who)]++ < 5;
                    db.execute("UPDATE faces SET person_id = ?, state = ? WHERE id = ?", {who + 1, sure ? 1 : 2, id});
                } else {
                    if (!founders[std::size_t(who)]) founders[std::size_t(who)] = id;
                    db.execute("UPDATE faces SET cluster = ? WHERE id = ?", {founders[std::size_t(who)], id});
                }
            }
            for (int i = 0; i < newFaces; ++i) {
                waitingVectors.push_back(maker.face(maker.identity()));
                waiting.push_back(insert(db, waitingVectors.back()));
            }
        });
    }
};

void place(benchmark::State& state) {
    constexpr int newFaces = 200;
    FaceCatalogue faces(state.range(0), newFaces);
    faces.catalog->place(faces.waiting[0], faces.waitingVectors[0]);  // loads the index
    std::size_t next = 1;
    for (auto _ : state) {
        faces.catalog->place(faces.waiting[next], faces.waitingVectors[next]);
        ++next;
    }
}
BENCHMARK(place)->Arg(10'000)->Arg(100'000)->Iterations(150)->Unit(benchmark::kMillisecond);

// A catalogue of `count` unnamed faces without groups, ten of each look, the looks interleaved.
struct UnnamedFaces : BenchCatalogue {
    std::vector<std::int64_t> ids;
    std::vector<float> matrix;  // as stored: rounded to half precision

    explicit UnnamedFaces(std::int64_t count) {
        FaceMaker maker(3);
        catalog->pool().write([&](Connection& db) {
            for (std::int64_t i = 0; i < count; ++i) {
                const auto v = *FaceIndex::decode(FaceIndex::encode(maker.face(int(i % (count / 10)))));
                ids.push_back(insert(db, v));
                matrix.insert(matrix.end(), v.begin(), v.end());
            }
        });
    }
};

// Read, group and write back, each run from faces without groups.
void regroup(benchmark::State& state) {
    UnnamedFaces faces(state.range(0));
    int groups = 0;
    for (auto _ : state) {
        state.PauseTiming();
        faces.catalog->pool().write([](Connection& db) { db.execute("UPDATE faces SET cluster = NULL"); });
        state.ResumeTiming();
        groups = faces.catalog->regroupUnnamedFaces();
    }
    state.counters["groups"] = groups;
}
BENCHMARK(regroup)->Arg(5'000)->Iterations(5)->Unit(benchmark::kMillisecond);

void regroupRule(benchmark::State& state) {
    UnnamedFaces faces(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(FaceRegrouping::groups(faces.ids, faces.matrix));
}
BENCHMARK(regroupRule)->Arg(5'000)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
