// Re-sorting one person, as every answer on the person page ends: a person with 600
// confirmed faces (the most a sort compares) among 10,000 and 100,000 candidate faces,
// of which one in fifty looks like the person. Each run re-decides every candidate.
#include "BenchFaces.hpp"

#include <benchmark/benchmark.h>

using namespace pebblenook;
using namespace pebblenook::bench;

namespace {

constexpr int confirmedFaces = Catalog::sortConfirmedLimit;
constexpr int lookAlikeEvery = 50;

struct PersonCatalogue : BenchCatalogue {
    std::int64_t person = 0;

    explicit PersonCatalogue(std::int64_t candidates) {
        FaceMaker maker(4);
        catalog->pool().write([&](Connection& db) {
            db.execute("INSERT INTO people (name, created) VALUES ('Anna', 0)");
            person = db.lastInsertRowId();
            for (int i = 0; i < confirmedFaces; ++i) {
                const auto id = insert(db, maker.face(0));
                db.execute("UPDATE faces SET person_id = ?, state = 1, quality = ? WHERE id = ?",
                           {person, 0.5 + 0.0005 * i, id});
            }
            for (std::int64_t i = 0; i < candidates; ++i) {
                insert(db, maker.face(i % lookAlikeEvery == 0 ? 0 : 1 + int(i % (defaultIdentities - 1))));
            }
        });
    }
};

void resort(benchmark::State& state) {
    PersonCatalogue faces(state.range(0));
    // The first sort loads the face index and settles the candidates; the page's re-sorts find it loaded.
    Catalog::SortCounts counts = faces.catalog->sort(faces.person);
    for (auto _ : state) {
        counts = faces.catalog->sort(faces.person);
        benchmark::DoNotOptimize(counts);
    }
    state.counters["sure"] = counts.sure;
    state.counters["maybe"] = counts.maybe;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// The sort scores on several threads: the wait is the wall time, the work the whole process's CPU time.
BENCHMARK(resort)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(3)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
