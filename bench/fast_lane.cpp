// How fast the fast lane makes a drive's names searchable, next to what bounds it:
// a first walk (into an empty catalogue, and beside another drive's rows) against the
// schema's own insert floor for the same rows and against updatedb, and a walk of the same tree unchanged against its upsert floor and
// against find printing each path, size and time. The tree is a generated one of
// 100,000 files, or the one named by PEBBLENOOK_BENCH_TREE or --tree=PATH. Apart from it,
// the rescan of a small drive whose rows lie far apart among another drive's, against the
// same drive alone.
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Drives/IndexWalk.hpp"
#include "PebblenookCore/Drives/Indexer.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <malloc.h>
#include <memory>
#include <optional>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace pebblenook;

namespace {

constexpr int folders = 400;
constexpr int filesPerFolder = 250;
constexpr std::size_t batchSize = 2000;

std::optional<std::filesystem::path> namedTree;

struct Tree {
    std::filesystem::path root;
    bool generated = false;
    Tree() {
        if (namedTree) {
            root = *namedTree;
            return;
        }
        char pattern[] = "/tmp/pebblenook-fastlane-XXXXXX";
        root = mkdtemp(pattern);
        generated = true;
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
    ~Tree() {
        if (generated) std::filesystem::remove_all(root);
    }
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

    // `besideAnother`: the catalogue holds one file of another drive, so the walk keeps
    // every index up to date row by row instead of building them once at its end.
    explicit BenchCatalog(bool besideAnother = false) {
        char pattern[] = "/tmp/pebblenook-fastlane-db-XXXXXX";
        root = mkdtemp(pattern);
        catalog = std::make_shared<Catalog>(CatalogPaths(root));
        driveId = catalog->pool().write([&](Connection& db) {
            if (besideAnother) {
                db.execute("INSERT INTO drives (fingerprint, name, first_seen, last_seen) "
                           "VALUES ('other', 'Other', 0, 0)");
                db.execute("INSERT INTO files (drive_id, path, name) VALUES (?, 'a.txt', 'a.txt')",
                           {db.lastInsertRowId()});
            }
            db.execute("INSERT INTO drives (fingerprint, name, first_seen, last_seen) VALUES ('fp', 'Bench', 0, 0)");
            return db.lastInsertRowId();
        });
    }
    ~BenchCatalog() {
        catalog.reset();
        std::filesystem::remove_all(root);
    }
};

// The resident set's peak in MB since the last reset (Linux: writing 5 to clear_refs resets it).
double peakMB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024;
    }
    return 0;
}
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// CPU seconds (user and system, every thread) of this process, or of its waited-for
// children: on a machine busy with other work these say more than wall time.
double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](timeval t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The CPU seconds of the last program `timeProgram` ran.
double lastProgramCpu = 0;

// Runs a program with its output thrown away; gives its wall time in seconds.
double timeProgram(std::vector<std::string> arguments) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const double childCpu = cpuSeconds(RUSAGE_CHILDREN);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(failed));
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const double seconds = secondsSince(start);
    lastProgramCpu = cpuSeconds(RUSAGE_CHILDREN) - childCpu;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(arguments[0] + " failed");
    return seconds;
}

double timeFind() { return timeProgram({"find", tree().root.string(), "-printf", "%p %s %T@\n"}); }

double timeUpdatedb() {
    const BenchCatalog scratch;  // only for its folder
    return timeProgram({"updatedb", "-U", tree().root.string(), "-o", (scratch.root / "names.db").string(), "-l", "0"});
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One row as the walk writes it.
struct FileRow {
    std::string path, name, ext, kind;
    std::int64_t size = 0;
    double modified = 0, created = 0;
    bool isDir = false;
    int pThumb = 0, pText = 0, pOCR = 0, pTags = 0, pkg = 0;
};

std::vector<FileRow> rowsOf(Catalog& catalog, std::int64_t driveId) {
    return catalog.pool().read([&](Connection& db) {
        return db.fetchAll<FileRow>(
            "SELECT path, name, ext, kind, size, modified, created, is_dir, pass_thumb, pass_text, pass_ocr, "
            "pass_tags, pkg FROM files WHERE drive_id = ? ORDER BY id",
            {driveId}, [](const Row& row) {
                return FileRow{row.at<std::string>(0), row.at<std::string>(1), row.at<std::string>(2),
                               row.at<std::string>(3), row.at<std::int64_t>(4), row.at<double>(5),
                               row.at<double>(6), row.at<bool>(7), row.at<int>(8), row.at<int>(9),
                               row.at<int>(10), row.at<int>(11), row.at<int>(12)};
            });
    });
}

// Writes the rows in transactions of the walk's batch size, each through `write`.
template <class Write>
double timeBatches(Catalog& catalog, const std::vector<FileRow>& rows, Write&& write) {
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t from = 0; from < rows.size(); from += batchSize) {
        catalog.pool().write([&](Connection& db) {
            const auto maxId = db.fetchScalar<std::int64_t>("SELECT coalesce(max(id), 0) FROM files").value_or(0);
            for (std::size_t i = from; i < std::min(rows.size(), from + batchSize); ++i) write(db, rows[i]);
            db.execute("INSERT INTO fts(rowid, name, path, content, tags) SELECT id, name, path, '', '' FROM files "
                       "WHERE id > ?",
                       {maxId});
        });
    }
    return secondsSince(start);
}

// The schema's own cost of inserting the rows a first walk writes, without any walk.
double timeInsertFloor(const std::vector<FileRow>& rows) {
    BenchCatalog bench;
    return timeBatches(*bench.catalog, rows, [&](Connection& db, const FileRow& r) {
        db.execute("INSERT INTO files(drive_id, path, name, ext, size, modified, created, kind, is_dir, scan_gen, "
                   "pass_thumb, pass_text, pass_ocr, pass_tags, pkg) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?, ?, ?, ?)",
                   {bench.driveId, r.path, r.name, r.ext, r.size, r.modified, r.created, r.kind, r.isDir, r.pThumb,
                    r.pText, r.pOCR, r.pTags, r.pkg});
    });
}

// The schema's own cost of bringing every row of an unchanged drive up to date with the
// walk's upsert, the way a rescan wrote them before it learned to skip them.
double timeUpsertFloor(Catalog& catalog, std::int64_t driveId, const std::vector<FileRow>& rows, std::int64_t gen) {
    return timeBatches(catalog, rows, [&](Connection& db, const FileRow& r) {
        db.execute(IndexWalk::upsertSQL, {driveId, r.path, r.name, r.ext, r.size, r.modified, r.created, r.kind, r.isDir,
                                          gen, r.pThumb, r.pText, r.pOCR, r.pTags, r.kind, r.kind, r.pkg, r.kind,
                                          r.isDir, r.kind, r.isDir});
    });
}

void BM_FirstWalk(benchmark::State& state) {
    double walked = 0, insertFloor = 0, updatedb = 0, peak = 0;
    double walkedCpu = 0, insertFloorCpu = 0, updatedbCpu = 0;
    std::size_t rows = 0;
    // Each walk's ratio to the updatedb run right after it: the median of these is not
    // moved by a moment's load on the machine that meets one run alone.
    std::vector<double> ratios, cpuRatios;
    for (auto _ : state) {
        state.PauseTiming();
        tree();  // made before the first walk's clock and CPU count start
        auto bench = std::make_unique<BenchCatalog>(state.range(1) != 0);
        Indexer indexer(bench->catalog);
        indexer.walkThreadCount = int(state.range(0));
        // What the last iteration's floor freed goes back first, so that each peak is its walk's.
        malloc_trim(0);
        resetPeak();
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        const double cpu = cpuSeconds(RUSAGE_SELF);
        benchmark::DoNotOptimize(indexer.fastLane(bench->driveId, tree().root));
        const double walk = secondsSince(start), walkCpu = cpuSeconds(RUSAGE_SELF) - cpu;
        walked += walk;
        walkedCpu += walkCpu;
        peak = std::max(peak, peakMB());

        state.PauseTiming();
        const double peer = timeUpdatedb();
        updatedb += peer;
        updatedbCpu += lastProgramCpu;
        ratios.push_back(walk / peer);
        cpuRatios.push_back(walkCpu / lastProgramCpu);
        const auto written = rowsOf(*bench->catalog, bench->driveId);
        rows = written.size();
        const double floorCpu = cpuSeconds(RUSAGE_SELF);
        insertFloor += timeInsertFloor(written);
        insertFloorCpu += cpuSeconds(RUSAGE_SELF) - floorCpu;
        bench.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * rows));
    state.counters["rows"] = double(rows);
    const double n = double(state.iterations());
    state.counters["insert_floor_ms"] = insertFloor / n * 1000;
    state.counters["x_insert_floor"] = walked / insertFloor;
    state.counters["updatedb_ms"] = updatedb / n * 1000;
    state.counters["x_updatedb"] = walked / updatedb;
    state.counters["cpu_ms"] = walkedCpu / n * 1000;
    state.counters["x_insert_floor_cpu"] = walkedCpu / insertFloorCpu;
    state.counters["x_updatedb_cpu"] = walkedCpu / updatedbCpu;
    state.counters["x_updatedb_median"] = median(ratios);
    state.counters["x_updatedb_cpu_median"] = median(cpuRatios);
    // The whole process's resident set at the walk's peak (the generated tree's names included).
    state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_FirstWalk)
    ->Args({2, 0})
    ->Args({8, 0})
    ->Args({8, 1})
    ->ArgNames({"readers", "beside_another"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

void BM_UnchangedRewalk(benchmark::State& state) {
    BenchCatalog bench;
    Indexer indexer(bench.catalog);
    indexer.walkThreadCount = int(state.range(0));
    indexer.fastLane(bench.driveId, tree().root);
    const auto rows = rowsOf(*bench.catalog, bench.driveId);
    timeFind();  // the tree's folders and inodes in the cache for both

    double walked = 0, find = 0, upsertFloor = 0, walkedCpu = 0, findCpu = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu = cpuSeconds(RUSAGE_SELF);
        benchmark::DoNotOptimize(indexer.fastLane(bench.driveId, tree().root));
        walked += secondsSince(start);
        walkedCpu += cpuSeconds(RUSAGE_SELF) - cpu;

        state.PauseTiming();
        find += timeFind();
        findCpu += lastProgramCpu;
        const auto gen = bench.catalog->pool().read([&](Connection& db) {
            return db.fetchScalar<std::int64_t>("SELECT scan_gen FROM drives WHERE id = ?", {bench.driveId}).value_or(0);
        });
        upsertFloor += timeUpsertFloor(*bench.catalog, bench.driveId, rows, gen);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * rows.size()));
    state.counters["rows"] = double(rows.size());
    const double n = double(state.iterations());
    state.counters["find_ms"] = find / n * 1000;
    state.counters["x_find"] = walked / find;
    state.counters["cpu_ms"] = walkedCpu / n * 1000;
    state.counters["x_find_cpu"] = walkedCpu / findCpu;
    state.counters["upsert_floor_ms"] = upsertFloor / n * 1000;
    state.counters["x_upsert_floor"] = walked / upsertFloor;
}
BENCHMARK(BM_UnchangedRewalk)->Arg(8)->ArgName("readers")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A rescan of a small drive whose rows lie far apart, its first files' before another
// drive's 1,000,000 rows and the rest after them, against the same rescan of the drive
// alone in its catalogue.
void BM_SmallDriveBesideManyRows(benchmark::State& state) {
    constexpr std::int64_t otherRows = 1'000'000;
    char pattern[] = "/tmp/pebblenook-fastlane-small-XXXXXX";
    const std::filesystem::path small = mkdtemp(pattern);
    const auto addFiles = [&](const std::string& folder, int from, int to) {
        std::filesystem::create_directories(small / folder);
        for (int i = from; i < to; ++i) {
            const auto file = small / folder / ("IMG_" + std::to_string(i) + ".jpg");
            ::close(::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
        }
    };
    addFiles("Early", 0, 6);
    BenchCatalog beside, alone;
    Indexer besideIndexer(beside.catalog), aloneIndexer(alone.catalog);
    besideIndexer.fastLane(beside.driveId, small);
    beside.catalog->pool().write([&](Connection& db) {
        db.execute("INSERT INTO drives (fingerprint, name, first_seen, last_seen) VALUES ('other', 'Other', 0, 0)");
        db.execute("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?1)\n"
                   "INSERT INTO files (drive_id, path, name, ext, size, modified, kind)\n"
                   "SELECT ?2, 'Folder ' || (i / 1000) || '/File ' || i || '.jpg', 'File ' || i || '.jpg', 'jpg', i, "
                   "1.7e9, 'image' FROM n",
                   {otherRows, db.lastInsertRowId()});
    });
    addFiles("Late", 6, 11);
    // Each catalogue walked twice before the clock starts: the second is the rescan measured.
    for (int i = 0; i < 2; ++i) {
        besideIndexer.fastLane(beside.driveId, small);
        aloneIndexer.fastLane(alone.driveId, small);
    }

    double besideSeconds = 0, aloneSeconds = 0;
    // Each rescan's ratio to the one alone right after it: their median is not moved by a
    // moment's load on the machine that meets one run alone.
    std::vector<double> ratios;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(besideIndexer.fastLane(beside.driveId, small));
        const double besideOnce = secondsSince(start);
        besideSeconds += besideOnce;

        state.PauseTiming();
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(aloneIndexer.fastLane(alone.driveId, small));
        const double aloneOnce = secondsSince(start);
        aloneSeconds += aloneOnce;
        ratios.push_back(besideOnce / aloneOnce);
        state.ResumeTiming();
    }
    std::filesystem::remove_all(small);
    state.counters["rows"] = double(rowsOf(*beside.catalog, beside.driveId).size());
    state.counters["other_rows"] = double(otherRows);
    state.counters["alone_ms"] = aloneSeconds / double(state.iterations()) * 1000;
    state.counters["x_alone"] = besideSeconds / aloneSeconds;
    state.counters["x_alone_median"] = median(ratios);
}
BENCHMARK(BM_SmallDriveBesideManyRows)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (const char* named = std::getenv("PEBBLENOOK_BENCH_TREE"); named && *named) namedTree = named;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--tree=", 7) == 0) {
            namedTree = argv[i] + 7;
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (namedTree && !std::filesystem::is_directory(*namedTree)) {
        std::cerr << "no folder at " << *namedTree << "\n";
        return 2;
    }
    int count = int(rest.size());
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
