// How fast the fast lane makes a drive's names searchable: a first walk of a
// generated tree of 100,000 files, and a walk of the same tree unchanged.
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Drives/Indexer.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <unistd.h>

using namespace pebblenook;

namespace {

constexpr int folders = 400;
constexpr int filesPerFolder = 250;

struct Tree {
    std::filesystem::path root;
    Tree() {
        char pattern[] = "/tmp/pebblenook-fastlane-XXXXXX";
        root = mkdtemp(pattern);
        static const char* extensions[] = {".jpg", ".mov", ".pdf", ".txt", ".wav", ".psd", ".zip", ".docx"};
        for (int f = 0; f < folders; ++f) {
            const auto folder = root / ("Projects " + std::to_string(f / 20)) / ("Shoot " + std::to_string(f));
            std::filesystem::create_directories(folder);
            for (int i = 0; i < filesPerFolder; ++i) {
                const auto file = folder / ("IMG_" + std::to_string(f * filesPerFolder + i) + extensions[i % 8]);
                ::close(::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
            }
        }
    }
    ~Tree() { std::filesystem::remove_all(root); }
};

const Tree& tree() {
    static const Tree shared;
    return shared;
}

// A fresh catalogue with one drive, removed with its folder.
struct BenchCatalog {
    std::filesystem::path root;
    std::shared_ptr<Catalog> catalog;
    std::int64_t driveId = 0;

    BenchCatalog() {
        char pattern[] = "/tmp/pebblenook-fastlane-db-XXXXXX";
        root = mkdtemp(pattern);
        catalog = std::make_shared<Catalog>(CatalogPaths(root));
        driveId = catalog->pool().write([](Connection& db) {
            db.execute("INSERT INTO drives (fingerprint, name, first_seen, last_seen) VALUES ('fp', 'Bench', 0, 0)");
            return db.lastInsertRowId();
        });
    }
    ~BenchCatalog() {
        catalog.reset();
        std::filesystem::remove_all(root);
    }
};

void BM_FirstWalk(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto bench = std::make_unique<BenchCatalog>();
        Indexer indexer(bench->catalog);
        indexer.walkThreadCount = int(state.range(0));
        state.ResumeTiming();

        benchmark::DoNotOptimize(indexer.fastLane(bench->driveId, tree().root));

        state.PauseTiming();
        bench.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * folders * filesPerFolder);
}
BENCHMARK(BM_FirstWalk)->Arg(2)->Arg(8)->ArgName("readers")->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_UnchangedRewalk(benchmark::State& state) {
    BenchCatalog bench;
    Indexer indexer(bench.catalog);
    indexer.walkThreadCount = 8;
    indexer.fastLane(bench.driveId, tree().root);
    for (auto _ : state) benchmark::DoNotOptimize(indexer.fastLane(bench.driveId, tree().root));
    state.SetItemsProcessed(state.iterations() * folders * filesPerFolder);
}
BENCHMARK(BM_UnchangedRewalk)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
