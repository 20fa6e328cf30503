// The catalogue's largest writes under the writer's page-cache bound: the first walk
// of a drive of 1,000,000 files (its rows, then its indexes and full-text merge built
// at its end) and forgetting that drive (every row and its full-text entry deleted, a
// batch a transaction), each in a child process of its own, with the writer's cache at
// the catalogue's own bound (cache_MiB 0) and at a larger one beside it, so that the
// bound is chosen from the seconds and the peak resident set it costs. The largest the
// log grew while forgetting and what is left of it are measured too. The tree is made
// once into $PEBBLENOOK_BENCH_CACHE (default /tmp/pebblenook-bench-large). Also the
// upgrade of an older catalogue of 1,000,000 files at its first open.
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Catalog/CatalogSchema.hpp"
#include "PebblenookCore/Drives/Indexer.hpp"

#include "MeasuredChild.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

using namespace pebblenook;
using namespace pebblenook::bench;
namespace fs = std::filesystem;

namespace {

constexpr int folders = 4000;
constexpr int filesPerFolder = 250;

fs::path cache() {
    const char* root = std::getenv("PEBBLENOOK_BENCH_CACHE");
    return root && *root ? fs::path(root) : fs::path("/tmp/pebblenook-bench-large");
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// 1,000,000 empty files, 250 to a folder, under folders of 20.
fs::path tree() {
    const auto root = cache() / "tree";
    const auto done = cache() / "tree.done";
    if (fs::exists(done)) return root;
    std::printf("making a tree of %d files in %s ...\n", folders * filesPerFolder, root.c_str());
    fs::remove_all(root);
    static const char* extensions[] = {".jpg", ".mov", ".pdf", ".txt", ".wav", ".psd", ".zip", ".docx"};
    for (int f = 0; f < folders; ++f) {
        const auto folder = root / ("Projects " + std::to_string(f / 20)) / ("Shoot " + std::to_string(f));
        fs::create_directories(folder);
        for (int i = 0; i < filesPerFolder; ++i) {
            const auto file = folder / ("IMG_" + std::to_string(f * filesPerFolder + i) + extensions[i % 8]);
            const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd < 0) throw std::runtime_error("cannot make " + file.string());
            ::close(fd);
        }
    }
    std::ofstream(done) << "made";
    return root;
}

void BM_WalkAndForget(benchmark::State& state) {
    const auto root = tree();
    const auto cacheMiB = state.range(0);
    std::map<std::string, double> figures;
    for (auto _ : state) {
        figures = inChild([&](std::FILE* out) {
            char pattern[] = "/tmp/pebblenook-bench-large-db-XXXXXX";
            const fs::path folder = mkdtemp(pattern);
            {
                auto catalog = std::make_shared<Catalog>(CatalogPaths(folder));
                const auto drive = catalog->pool().write([&](Connection& db) {
                    // The writer is one connection for the catalogue's life: the bound set here holds for it.
                    if (cacheMiB > 0) db.executeScript("PRAGMA cache_size = " + std::to_string(-cacheMiB * 1024));
                    db.execute("INSERT INTO drives (fingerprint, name, first_seen, last_seen, is_mounted, mount_path, "
                               "folder_path) VALUES ('fp', 'Large', 0, 0, 1, ?, ?)",
                               {root.string(), root.string()});
                    return db.lastInsertRowId();
                });
                resetPeak();
                auto start = std::chrono::steady_clock::now();
                const auto walked = Indexer(catalog).fastLane(drive, root);
                std::fprintf(out, "walk_s %f\nwalk_peak_MB %f\nrows %f\n", secondsSince(start), statusMB("VmHWM"),
                             double(walked.added));
                const auto log = CatalogPaths(folder).database().string() + "-wal";
                const auto logMB = [&] {
                    std::error_code missing;
                    const auto size = fs::file_size(log, missing);
                    return missing ? 0.0 : double(size) / 1e6;
                };
                std::atomic<bool> forgotten = false;
                double logPeakMB = logMB();
                std::thread watch([&] {
                    while (!forgotten) {
                        logPeakMB = std::max(logPeakMB, logMB());
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                });
                resetPeak();
                start = std::chrono::steady_clock::now();
                catalog->removeDrive(drive);
                const double forgetSeconds = secondsSince(start);
                forgotten = true;
                watch.join();
                std::fprintf(out, "forget_s %f\nforget_peak_MB %f\nlog_peak_MB %f\nlog_MB %f\n", forgetSeconds,
                             statusMB("VmHWM"), logPeakMB, logMB());
            }
            fs::remove_all(folder);
        });
    }
    for (const auto& [name, value] : figures) state.counters[name] = value;
    std::printf("writer cache %s: walk of %.0f files %.1f s (peak %.0f MB), forgetting the drive %.1f s (peak %.0f MB, "
                "log at most %.0f MB, %.0f MB left)\n",
                cacheMiB ? (std::to_string(cacheMiB) + " MiB").c_str() : "as the catalogue sets it", figures["rows"],
                figures["walk_s"], figures["walk_peak_MB"], figures["forget_s"], figures["forget_peak_MB"],
                figures["log_peak_MB"], figures["log_MB"]);
}
BENCHMARK(BM_WalkAndForget)
    ->Arg(0)
    ->Arg(64)
    ->ArgName("cache_MiB")
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// Opening a catalogue of 1,000,000 files made before ids of files and drives were never
// given twice: the open that upgrades it beside an open of the same catalogue once upgraded.
void BM_UpgradeOfAMillionFileCatalogue(benchmark::State& state) {
    std::map<std::string, double> figures;
    for (auto _ : state) {
        figures = inChild([&](std::FILE* out) {
            char pattern[] = "/tmp/pebblenook-bench-upgrade-XXXXXX";
            const fs::path folder = mkdtemp(pattern);
            const CatalogPaths paths(folder);
            {
                DatabasePool pool(paths.database(), DatabasePool::Configuration{});
                CatalogSchema::migrator().migrate(pool, "v28-token-count-changes");
                pool.write([](Connection& db) {
                    db.execute("INSERT INTO drives (fingerprint, name, first_seen, last_seen) VALUES ('fp', 'Large', 0, 0)");
                    db.executeScript("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000)\n"
                                     "INSERT INTO files (drive_id, path, name, ext, size, kind)\n"
                                     "SELECT 1, 'Shoot ' || (i / 250) || '/IMG_' || i || '.jpg', 'IMG_' || i || '.jpg', "
                                     "'jpg', i, 'image' FROM n");
                });
            }
            auto start = std::chrono::steady_clock::now();
            std::make_unique<Catalog>(paths).reset();
            std::fprintf(out, "upgrade_open_s %f\n", secondsSince(start));
            start = std::chrono::steady_clock::now();
            std::make_unique<Catalog>(paths).reset();
            std::fprintf(out, "plain_open_s %f\n", secondsSince(start));
            fs::remove_all(folder);
        });
    }
    for (const auto& [name, value] : figures) state.counters[name] = value;
    std::printf("opening 1,000,000 files: %.3f s with the upgrade, %.3f s once upgraded\n", figures["upgrade_open_s"],
                figures["plain_open_s"]);
}
BENCHMARK(BM_UpgradeOfAMillionFileCatalogue)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
