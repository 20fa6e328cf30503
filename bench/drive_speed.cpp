// Cost of asking a drive's speed class once it is cached (the background passes
// ask once per batch, from several threads), and of a fresh reading of the disk
// facts, which starts smartctl.
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Drives/DiskInfo.hpp"
#include "PebblenookCore/Drives/DriveSpeed.hpp"
#include "PebblenookCore/Platform/ChildProcess.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

using namespace pebblenook;

namespace {

// A catalogue in a fresh folder under /tmp holding one mounted, solid-state drive whose mount path
// is that folder; the benchmarks read that drive back into `drive`.
struct BenchCatalog {
    std::filesystem::path root;
    std::unique_ptr<Catalog> catalog;
    Drive drive;

    BenchCatalog() {
        char pattern[] = "/tmp/pebblenook-bench-XXXXXX";
        // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable array rather
        // than a string literal.
        root = mkdtemp(pattern);
        catalog = std::make_unique<Catalog>(CatalogPaths(root));
        const auto id = catalog->pool().write([&](Connection& db) {
            db.execute("INSERT INTO drives (fingerprint, name, first_seen, last_seen, is_mounted, mount_path, solid_state) "
                       "VALUES ('fp', 'Bench', 0, 0, 1, ?, 1)",
                       {root.string()});
            return db.lastInsertRowId();
        });
        drive = *catalog->drive(id);
    }
    ~BenchCatalog() {
        // The catalogue is closed before its folder is removed beneath it.
        catalog.reset();
        std::filesystem::remove_all(root);
    }
};

BenchCatalog& shared() {
    // A function-local static: every thread of the eight-thread run shares one catalogue, built
    // once.
    static BenchCatalog bench;
    return bench;
}

void BM_CachedSpeedClass(benchmark::State& state) {
    auto& bench = shared();
    // This untimed first call fills the cache, so the loop measures only cached answers.
    DriveSpeed::kind(bench.drive, *bench.catalog);
    for (auto _ : state) benchmark::DoNotOptimize(DriveSpeed::kind(bench.drive, *bench.catalog));
}
// Runs once on one thread, then with eight threads asking at the same time.
BENCHMARK(BM_CachedSpeedClass)->Threads(1)->Threads(8);

void BM_RunTrue(benchmark::State& state) {
    // The bare cost of starting and waiting for a program, set beside the disk-facts reading
    // below.
    for (auto _ : state) benchmark::DoNotOptimize(platform::ChildProcess::run("/bin/true", {}, std::chrono::seconds(10)));
}
BENCHMARK(BM_RunTrue)->Unit(benchmark::kMillisecond);

void BM_ReadDiskFactsOfTheRoot(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(DiskInfo::read("/"));
}
BENCHMARK(BM_ReadDiskFactsOfTheRoot)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
