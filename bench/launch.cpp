// Launch to first paint: the application started on a catalogue of 1,000,000 files
// (two drives, a folder tree of 1,000 files a folder, the full-text index filled),
// timed from the start of its process until its library window has painted once.
// The aim is 1 s at most on a warm machine; the budget counter is the time over it
// (below 1 is within it). The other counters say where the time goes, each from
// the end of the step before: "application" (the process loads and Qt starts),
// "claimed" (the catalogue's lock and the socket of later launches), "model" (the
// catalogue opens and the core starts), "windows" (the windows are built), "shown"
// and "painted". One untimed launch warms the caches first. The catalogue is made
// once (a minute or two) in $TMPDIR/pebblenook-bench-launch and kept for later runs:
// the files of a first walk killed at its last row, then a copy carried to the walk's end.
// The second case launches on the same files left as a first walk killed at its last
// row leaves them (its folder index of files left out, its full-text segments not
// merged, its scan open): the launch builds and merges them only after the window, so
// its time should match the first case's. Each of its launches starts from a fresh copy.
// "quit_ms" is the time from the first paint, when the application is asked to quit,
// until its process has ended.
// Runs the application offscreen: --benchmark_repetitions=N repeats the whole set.
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Catalog/DeferredFileIndexes.hpp"
#include "PebblenookCore/Catalog/FullTextMerging.hpp"
#include "PebblenookCore/Drives/FolderVolumeSource.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace pebblenook;
namespace fs = std::filesystem;

namespace {

constexpr int fileCount = 1'000'000;
constexpr int filesPerFolder = 1'000;
// Rows a transaction, as the walk's batches write them.
constexpr int rowsPerBatch = 1'000;
constexpr double budgetMs = 1000;
const char* const steps[] = {"application", "claimed", "model", "windows", "shown", "painted"};

std::int64_t nowNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

fs::path benchFolder() { return fs::temp_directory_path() / "pebblenook-bench-launch"; }

std::map<std::string, double> launchOnce(const fs::path& root);

// What a first walk killed at its last row leaves, made once: its drives, folders and
// files, its folder index of files left out, its full-text segments not merged and its
// scans open. The application ran once before the walk, as for any user, so that what a
// first launch writes is not written again at each timed launch of a fresh copy, behind
// a step of the catch-up.
fs::path killedWalk() {
    const fs::path root = benchFolder() / "killed";
    const fs::path made = benchFolder() / "killed.made";
    if (fs::exists(made)) return root;
    fs::remove_all(root);
    const auto started = std::chrono::steady_clock::now();
    launchOnce(root);
    {
        Catalog catalog{CatalogPaths(root)};
        catalog.pool().write([&](Connection& db) {
            for (const char* drive : {"Archive", "Studio"}) {
                db.execute("INSERT INTO drives (fingerprint, name, first_seen, last_seen, scan_open, scan_started) "
                           "VALUES (?, ?, 0, 0, 1, ?)",
                           {std::string("fp-") + drive, drive, double(std::time(nullptr))});
            }
        });
        FullTextMerging::pause(catalog.pool());
        DeferredFileIndexes::defer(catalog.pool());
        const char* words[] = {"beach", "invoice", "harbour", "draft", "summer", "report", "portrait", "budget"};
        for (int first = 0; first < fileCount; first += rowsPerBatch) {
            catalog.pool().write([&](Connection& db) {
                for (int i = first; i < first + rowsPerBatch; ++i) {
                    const std::int64_t drive = 1 + i % 2;
                    const int index = i / 2;
                    const std::string folder = "Projects " + std::to_string(index / (filesPerFolder * 100)) +
                                               "/Folder " + std::to_string(index / filesPerFolder);
                    if (index % filesPerFolder == 0) {
                        for (const std::string& dir : {folder.substr(0, folder.find('/')), folder}) {
                            db.execute("INSERT OR IGNORE INTO files (drive_id, path, name, kind, is_dir) "
                                       "VALUES (?, ?, ?, 'other', 1)",
                                       {drive, dir, dir.substr(dir.rfind('/') + 1)});
                        }
                    }
                    const std::string fileName = std::string(words[i % 8]) + " " + std::to_string(i) + ".jpg";
                    const std::string path = folder + "/" + fileName;
                    db.execute("INSERT INTO files (drive_id, path, name, ext, size, modified, created, kind, is_dir) "
                               "VALUES (?, ?, ?, 'jpg', ?, 1.6e9, 1.6e9, 'image', 0)",
                               {drive, path, fileName, std::int64_t(100'000 + i)});
                    db.execute("INSERT INTO fts (rowid, name, path, content, tags) VALUES (?, ?, ?, '', '')",
                               {db.lastInsertRowId(), fileName, path});
                }
            });
        }
    }
    std::ofstream(made) << "1\n";
    std::fprintf(stderr, "made a catalogue of %d files (walk killed) in %.0f s\n", fileCount,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    return root;
}

// The same walk carried to its end, made once from a copy of it: its indexes built, its
// segments merged and its scans closed.
fs::path finishedWalk() {
    const fs::path root = benchFolder() / "catalog";
    const fs::path made = benchFolder() / "catalog.made";
    if (fs::exists(made)) return root;
    const fs::path killed = killedWalk();
    fs::remove_all(root);
    const auto started = std::chrono::steady_clock::now();
    fs::copy(killed, root, fs::copy_options::recursive);
    {
        Catalog catalog{CatalogPaths(root)};
        DeferredFileIndexes::restore(catalog.pool());
        FullTextMerging::resume(catalog.pool());
        catalog.pool().write([](Connection& db) { db.execute("UPDATE drives SET scan_open = 0"); });
    }
    std::ofstream(made) << "1\n";
    std::fprintf(stderr, "made a catalogue of %d files (walk finished) in %.0f s\n", fileCount,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    return root;
}

// A fresh copy of a catalogue, for a launch that changes it.
fs::path freshCopy(const fs::path& root) {
    const fs::path copy = benchFolder() / "copy";
    fs::remove_all(copy);
    fs::copy(root, copy, fs::copy_options::recursive);
    return copy;
}

// One launch until first paint: the steps' ends in nanoseconds from the start of
// the process; empty when the application failed.
std::map<std::string, double> launchOnce(const fs::path& root) {
    const fs::path times = benchFolder() / "times.txt";
    const fs::path runtime = benchFolder() / "runtime";
    fs::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    fs::remove(times);
    std::vector<std::string> variables = {
        "PEBBLENOOK_CATALOG=" + root.string(),
        "PEBBLENOOK_LAUNCH_TIMES=" + times.string(),
        "QT_QPA_PLATFORM=offscreen",
        "XDG_RUNTIME_DIR=" + runtime.string(),
        "XDG_CONFIG_HOME=" + (benchFolder() / "config").string(),
        std::string(FolderVolumeSource::variable) + "=1",
    };
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        const std::string name = variable.substr(0, variable.find('='));
        if (name != "PEBBLENOOK_CATALOG" && name != "QT_QPA_PLATFORM" && name != "XDG_RUNTIME_DIR" &&
            name != "XDG_CONFIG_HOME" && name.rfind("PEBBLENOOK_", 0) != 0) {
            variables.push_back(variable);
        }
    }
    std::vector<char*> environment;
    for (auto& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);
    char* argv[] = {const_cast<char*>(PEBBLENOOK_APP_BINARY), nullptr};

    const std::int64_t start = nowNs();
    pid_t pid = 0;
    if (::posix_spawn(&pid, PEBBLENOOK_APP_BINARY, nullptr, nullptr, argv, environment.data()) != 0) return {};
    int status = 0;
    ::waitpid(pid, &status, 0);
    const std::int64_t exited = nowNs();
    std::map<std::string, double> ends;
    std::ifstream in(times);
    std::string step;
    std::int64_t at = 0;
    while (in >> step >> at) ends[step] = double(at - start) / 1e6;
    if (!ends.count("painted")) return {};
    ends["exited"] = double(exited - start) / 1e6;
    return ends;
}

void report(benchmark::State& state, const std::map<std::string, double>& sums) {
    const double runs = double(state.iterations());
    double total = 0;
    for (const char* step : steps) {
        state.counters[std::string(step) + "_ms"] = sums.count(step) ? sums.at(step) / runs : 0;
        total += sums.count(step) ? sums.at(step) / runs : 0;
    }
    state.counters["budget"] = total / budgetMs;
    state.counters["quit_ms"] = sums.count("quit") ? sums.at("quit") / runs : 0;
}

// Times one launch into `sums`; false when the application did not paint.
bool timeLaunch(benchmark::State& state, const fs::path& root, std::map<std::string, double>& sums) {
    const auto ends = launchOnce(root);
    if (ends.empty()) {
        state.SkipWithError("the application did not paint its window");
        return false;
    }
    double previous = 0;
    for (const char* step : steps) {
        const double end = ends.count(step) ? ends.at(step) : previous;
        sums[step] += end - previous;
        previous = end;
    }
    sums["quit"] += ends.at("exited") - ends.at("painted");
    state.SetIterationTime(ends.at("painted") / 1000);
    return true;
}

void Launch_FirstPaint1M(benchmark::State& state) {
    const fs::path root = finishedWalk();
    if (launchOnce(root).empty()) {
        state.SkipWithError("the application did not paint its window");
        return;
    }
    std::map<std::string, double> sums;
    for (auto _ : state) {
        if (!timeLaunch(state, root, sums)) return;
    }
    report(state, sums);
}

void Launch_FirstPaintAfterAKilledFirstWalk1M(benchmark::State& state) {
    const fs::path root = killedWalk();
    if (launchOnce(freshCopy(root)).empty()) {
        state.SkipWithError("the application did not paint its window");
        return;
    }
    std::map<std::string, double> sums;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path copy = freshCopy(root);
        state.ResumeTiming();
        if (!timeLaunch(state, copy, sums)) return;
    }
    report(state, sums);
}

// The catch-up after a killed first walk, in this process: this thread opens the
// catalogue, as the window's thread does, starts the catch-up and writes a setting, `next`
// giving the pause after each write, until nothing is left to build or merge.
// "longest_wait_ms" is the longest such write, "catch_up_s" how long the catch-up took;
// then, on a fresh copy, the catalogue is closed 1.5 s into the catch-up, as quitting
// closes it: "quit_ms".
template <class Next>
void windowWritesDuringTheCatchUp(benchmark::State& state, Next next) {
    const fs::path root = killedWalk();
    double longest = 0;
    double catchUp = 0;
    double quit = 0;
    int writes = 0;
    int unfinished = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path copy = freshCopy(root);
        state.ResumeTiming();
        const auto begun = std::chrono::steady_clock::now();
        {
            Catalog catalog{CatalogPaths(copy)};
            catalog.firstWalkHold().startCatchUp();
            const auto left = [&catalog] {
                return catalog.pool().read(
                    [](Connection& db) { return DeferredFileIndexes::pending(db) || FullTextMerging::paused(db); });
            };
            const auto noted = [&catalog] {
                return catalog.pool().read(
                    [](Connection& db) { return db.fetchScalar<std::int64_t>("SELECT count(*) FROM deferred_indexes"); });
            };
            auto gap = std::chrono::milliseconds(20);
            // Bounded, for a catch-up that never ends: "unfinished" counts those runs.
            const auto giveUp = begun + std::chrono::minutes(2);
            for (auto [i, before] = std::pair(0, noted()); left(); ++i) {
                if (std::chrono::steady_clock::now() > giveUp) {
                    ++unfinished;
                    break;
                }
                const auto asked = std::chrono::steady_clock::now();
                catalog.setSetting("bench_probe", std::to_string(i));
                longest = std::max(longest, std::chrono::duration<double, std::milli>(
                                                std::chrono::steady_clock::now() - asked)
                                                .count());
                ++writes;
                std::this_thread::sleep_for(gap);
                const auto now = noted();
                gap = next(gap, now != before);
                before = now;
            }
            catchUp += std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        }
        state.PauseTiming();
        const fs::path again = freshCopy(root);
        std::optional<Catalog> catalog(std::in_place, CatalogPaths(again));
        catalog->firstWalkHold().startCatchUp();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const auto quitting = std::chrono::steady_clock::now();
        catalog.reset();
        quit = std::max(quit, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - quitting)
                                  .count());
        state.ResumeTiming();
    }
    state.counters["longest_wait_ms"] = longest;
    state.counters["catch_up_s"] = catchUp / double(state.iterations());
    state.counters["writes"] = double(writes);
    state.counters["quit_ms"] = quit;
    state.counters["unfinished"] = unfinished;
}

// A build gives way to each write and begins again after it, so the writes come ever
// further apart, from 20 ms again at each index built: they meet each build early and
// late, and let it end.
void Launch_WindowWritesDuringTheCatchUp1M(benchmark::State& state) {
    windowWritesDuringTheCatchUp(state, [](std::chrono::milliseconds gap, bool built) {
        return built ? std::chrono::milliseconds(20) : gap * 2;
    });
}

// A write every 50 ms, more often than a build lasts: after its give-ways a build runs to
// its end, and the write that meets it waits for it.
void Launch_WindowWritesEvery50msDuringTheCatchUp1M(benchmark::State& state) {
    windowWritesDuringTheCatchUp(state, [](std::chrono::milliseconds, bool) { return std::chrono::milliseconds(50); });
}

BENCHMARK(Launch_FirstPaint1M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
// Fewer: each copy is half a gigabyte.
BENCHMARK(Launch_FirstPaintAfterAKilledFirstWalk1M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Launch_WindowWritesDuringTheCatchUp1M)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(Launch_WindowWritesEvery50msDuringTheCatchUp1M)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
