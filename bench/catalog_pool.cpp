// Throughput of the catalogue's write path in fast-lane sized batches, and the
// latency of reads while such writes run.
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Catalog/FileKind.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

using namespace pebblenook;

namespace {

constexpr int batchSize = 2000;

struct BenchCatalog {
    std::filesystem::path root;
    std::unique_ptr<Catalog> catalog;
    std::int64_t driveId = 0;
    std::int64_t nextPath = 0;

    BenchCatalog() {
        char pattern[] = "/tmp/pebblenook-bench-XXXXXX";
        root = mkdtemp(pattern);
        catalog = std::make_unique<Catalog>(CatalogPaths(root));
        driveId = catalog->pool().write([](Connection& db) {
            db.execute("INSERT INTO drives (fingerprint, name, first_seen, last_seen) VALUES ('fp', 'Bench', 0, 0)");
            return db.lastInsertRowId();
        });
    }
    ~BenchCatalog() {
        catalog.reset();
        std::filesystem::remove_all(root);
    }

    // One batch as the fast lane writes it: file rows, then their full-text rows.
    void writeBatch() {
        catalog->pool().write([&](Connection& db) {
            for (int i = 0; i < batchSize; ++i, ++nextPath) {
                const std::string folder = "Projects/Shoot " + std::to_string(nextPath / 1000);
                const std::string name = "IMG_" + std::to_string(nextPath) + ".jpg";
                const std::string path = folder + "/" + name;
                db.execute("INSERT INTO files (drive_id, path, name, ext, size, modified, created, kind, is_dir, scan_gen, "
                           "pass_thumb, pass_text, pass_ocr, pass_tags, pass_vec, pass_scene, pass_speech, pass_meta, "
                           "pass_faces) VALUES (?, ?, ?, 'jpg', ?, ?, ?, 'image', 0, 1, 0, 2, 0, 0, 0, 2, 2, 0, 0)",
                           {driveId, path, name, 4'000'000 + i, 1.7e9 + i, 1.7e9 + i});
                db.execute("INSERT INTO fts (rowid, name, path, content, tags) VALUES (?, ?, ?, '', '')",
                           {db.lastInsertRowId(), name, path});
            }
        });
    }
};

void BM_WriteBatchesOf2000Files(benchmark::State& state) {
    BenchCatalog bench;
    for (auto _ : state) bench.writeBatch();
    state.SetItemsProcessed(state.iterations() * batchSize);
    state.counters["rows"] = double(bench.nextPath);
}
BENCHMARK(BM_WriteBatchesOf2000Files)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// A folder listing on a reader while the writer keeps adding batches.
void BM_ReadDuringWrites(benchmark::State& state) {
    BenchCatalog bench;
    for (int i = 0; i < 50; ++i) bench.writeBatch();
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> written{0};
    std::thread writer([&] {
        while (!stop) {
            bench.writeBatch();
            ++written;
        }
    });
    const bool concurrent = state.range(0) != 0;
    if (!concurrent) {
        stop = true;
        writer.join();
    }
    std::int64_t folder = 0;
    for (auto _ : state) {
        const auto rows = bench.catalog->pool().read([&](Connection& db) {
            std::int64_t n = 0;
            db.forEach("SELECT id, name, size FROM files WHERE drive_id = ? AND rtrim(path, replace(path, '/', '')) = ?",
                       {bench.driveId, "Projects/Shoot " + std::to_string(folder++ % 100) + "/"},
                       [&](const Row&) { ++n; });
            return n;
        });
        benchmark::DoNotOptimize(rows);
    }
    if (concurrent) {
        stop = true;
        writer.join();
    }
    state.counters["batchesWrittenMeanwhile"] = double(written.load());
}
BENCHMARK(BM_ReadDuringWrites)->Arg(0)->Arg(1)->ArgName("writing")->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
