// How long one video's scene store holds the catalogue's writer when its drive's picture
// folder holds 200,000 pictures of other files: every window write waits that long
// behind it (target under 10 ms, printed as a ratio). Twelve scenes with pictures,
// replacing the twelve of the store before; the pictures are staged before the store,
// as the scene pass stages them. The writer is held from its BEGIN to the end of its
// COMMIT, timed by SQLite's own statement trace; the whole call is timed beside it.
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Catalog/FileKind.hpp"
#include "PebblenookCore/Work/SceneWorker.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

using namespace pebblenook;
namespace fs = std::filesystem;

namespace {

constexpr int folderPictures = 200'000;
constexpr int scenesPerStore = 12;
constexpr double targetMilliseconds = 10;

using Clock = std::chrono::steady_clock;

// Where the writer's transaction began, and how long the last one lasted.
struct WriterHold {
    Clock::time_point began;
    double lastSeconds = 0;
};

int traced(unsigned type, void* context, void* statement, void*) {
    auto& hold = *static_cast<WriterHold*>(context);
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    if (!sql) return 0;
    if (type == SQLITE_TRACE_STMT && std::strncmp(sql, "BEGIN", 5) == 0) hold.began = Clock::now();
    if (type == SQLITE_TRACE_PROFILE && std::strncmp(sql, "COMMIT", 6) == 0) {
        hold.lastSeconds = std::chrono::duration<double>(Clock::now() - hold.began).count();
    }
    return 0;
}

struct TempFolder {
    fs::path path;
    TempFolder() {
        char pattern[] = "/tmp/pebblenook-bench-scene-store-XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("no temp folder");
        path = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

SceneResult scanned(double offset) {
    SceneResult result;
    for (int i = 0; i < scenesPerStore; ++i) {
        platform::Picture picture{240, 135, std::vector<std::uint8_t>(240 * 135 * 3, std::uint8_t(40 + 10 * i))};
        result.scenes.push_back({offset + 5.0 * i, {"harbour", "boats"}, "", std::move(picture)});
    }
    result.tagCount = {{"harbour", scenesPerStore}, {"boats", scenesPerStore}};
    result.tagMax = {{"harbour", 0.9f}, {"boats", 0.7f}};
    return result;
}

void BM_SceneStoreBesideManyPictures(benchmark::State& state) {
    TempFolder folder;
    auto catalog = std::make_shared<Catalog>(CatalogPaths(folder.path / "root"));
    const auto [drive, clip] = catalog->pool().write([&](Connection& db) {
        db.execute("INSERT INTO drives (fingerprint, name, first_seen, last_seen, is_mounted) "
                   "VALUES ('fp', 'Bench', 0, 0, 1)");
        const auto driveId = db.lastInsertRowId();
        db.execute("INSERT INTO files (drive_id, path, name, ext, size, modified, created, kind, is_dir) "
                   "VALUES (?, 'clips/harbour.mp4', 'harbour.mp4', 'mp4', 1000, 1700000000, 1700000000, ?, 0)",
                   {driveId, FileKind(FileKind::video).rawValue()});
        const auto fileId = db.lastInsertRowId();
        db.execute("INSERT INTO fts (rowid, name, path, content, tags) VALUES (?, 'harbour.mp4', 'clips/harbour.mp4', '', '')",
                   {fileId});
        return std::pair(driveId, fileId);
    });
    const auto pictures = catalog->paths().thumbs() / std::to_string(drive);
    fs::create_directories(pictures);
    for (int i = 0; i < folderPictures; ++i) {
        const auto name = pictures / (std::to_string(clip + 1 + i) + ".jpg");
        const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) throw std::runtime_error("cannot make " + name.string());
        ::close(fd);
    }
    const auto file = *catalog->file(clip);

    WriterHold hold;
    catalog->pool().writeWithoutTransaction([&](Connection& db) {
        sqlite3_trace_v2(db.handle(), SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE, &traced, &hold);
    });
    std::vector<double> held, whole;
    int round = 0;
    for (auto _ : state) {
        const auto result = scanned(round++ % 2 == 0 ? 0.5 : 1.5);
        auto staged = SceneWorker::stagePictures(catalog->paths(), file, result);
        const auto start = Clock::now();
        if (!catalog->storeScenes(file, result, std::move(staged))) throw std::runtime_error("the store did not land");
        whole.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        held.push_back(hold.lastSeconds);
        state.SetIterationTime(hold.lastSeconds);
    }
    catalog->pool().writeWithoutTransaction(
        [&](Connection& db) { sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr); });
    if (!fs::exists(catalog->paths().sceneURL(drive, clip, round % 2 == 1 ? 0.5 : 1.5))) {
        throw std::runtime_error("the last store's pictures are missing");
    }

    std::sort(held.begin(), held.end());
    std::sort(whole.begin(), whole.end());
    const double medianHeldMs = held[held.size() / 2] * 1000;
    const double longestHeldMs = held.back() * 1000;
    const double medianWholeMs = whole[whole.size() / 2] * 1000;
    state.counters["held_ms"] = medianHeldMs;
    state.counters["longest_held_ms"] = longestHeldMs;
    state.counters["whole_ms"] = medianWholeMs;
    state.counters["x_target"] = longestHeldMs / targetMilliseconds;
    std::printf("scene store of %d scenes beside %d pictures: writer held %.2f ms (median), %.2f ms (longest), "
                "whole store %.2f ms; longest to the %.0f ms target %.2f\n",
                scenesPerStore, folderPictures, medianHeldMs, longestHeldMs, medianWholeMs, targetMilliseconds,
                longestHeldMs / targetMilliseconds);
}
BENCHMARK(BM_SceneStoreBesideManyPictures)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
