// Peak memory (resident set) of the catalogue's own work, each case in a child
// process of its own so that no other case's pages count:
// - the first walk of a drive of 170,000 entries, then 300 searches of it (target at
//   most 150 MB at the peak);
// - every background pass over a media drive of 213 files (photos, pictures of text,
//   captioned videos, one of them a camera's 20 s of 4K at 60 frames a second, sound,
//   documents) until none has work left, the drive a solid-state one (target at most
//   250 MB): pass after pass, batch by batch, with each pass's own peak and what it
//   leaves held; then as the background loop itself runs them.
// Fixtures are made once into $PEBBLENOOK_BENCH_CACHE (default /tmp/pebblenook-bench-memory).
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Drives/Indexer.hpp"
#include "PebblenookCore/Platform/ChildProcess.hpp"
#include "PebblenookCore/Platform/FreeMemory.hpp"
#include "PebblenookCore/Search/Searcher.hpp"
#include "PebblenookCore/Work/Scheduler.hpp"
#include "PebblenookCore/Work/StandardWorkers.hpp"

#include "MeasuredChild.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace pebblenook;
using namespace pebblenook::bench;
namespace fs = std::filesystem;

namespace {

constexpr double walkAndSearchTargetMB = 150;
constexpr double allPassesTargetMB = 250;
constexpr int treeEntries = 170'000;
constexpr int searches = 300;

fs::path cache() {
    const char* root = std::getenv("PEBBLENOOK_BENCH_CACHE");
    return root && *root ? fs::path(root) : fs::path("/tmp/pebblenook-bench-memory");
}

void run(const fs::path& program, const std::vector<std::string>& arguments) {
    const auto result = platform::ChildProcess::run(program, arguments, std::chrono::hours(1));
    if (!result || result->exitStatus != 0) {
        throw std::runtime_error(program.string() + " failed: " + (result ? result->standardError : "not started"));
    }
}

struct TempFolder {
    fs::path path;
    TempFolder() {
        char pattern[] = "/tmp/pebblenook-bench-memory-db-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempFolder() {
        // A batch thread of the loop may still be closing its connection, and with it
        // removing the database's log, while the folder goes: removal is tried again.
        std::error_code error;
        for (int attempt = 0; attempt < 5 && fs::remove_all(path, error) == static_cast<std::uintmax_t>(-1); ++attempt) {
        }
    }
};

std::int64_t addFolderDrive(Catalog& catalog, const fs::path& folder) {
    return catalog.pool().write([&](Connection& db) {
        db.execute("INSERT INTO drives (fingerprint, name, first_seen, last_seen, is_mounted, mount_path, folder_path) "
                   "VALUES ('fp', 'Bench', 0, 0, 1, ?, ?)",
                   {folder.string(), folder.string()});
        return db.lastInsertRowId();
    });
}

// ---- walk and searches

const std::vector<const char*> words{
    "beach",   "sunset",  "harbour", "mountain", "summer",  "holiday", "wedding", "birthday", "invoice", "report",
    "draft",   "final",   "family",  "garden",   "city",    "river",   "forest",  "winter",   "autumn",  "spring",
    "concert", "budget",  "notes",   "kitchen",  "bridge",  "street",  "market",  "island",   "village", "museum",
    "castle",  "station", "school",  "project",  "client",  "review",  "master",  "backup",   "export",  "render",
    "scan",    "letter",  "recipe",  "trip",     "paris",   "berlin",  "tokyo",   "desert",   "lake",    "snow"};
const std::vector<const char*> extensions{"jpg", "png", "mov", "mp4", "pdf", "docx", "txt", "wav", "psd", "zip"};

// 170,000 entries: folders of 20 files with names of everyday words.
fs::path searchTree() {
    const auto root = cache() / "tree";
    const auto done = cache() / "tree.done";
    if (fs::exists(done)) return root;
    std::printf("making a tree of %d entries in %s ...\n", treeEntries, root.c_str());
    fs::remove_all(root);
    std::mt19937 random(11);
    const auto word = [&] { return std::string(words[random() % words.size()]); };
    int entries = 0;
    for (int f = 0; entries < treeEntries; ++f) {
        const auto folder = root / ("Archive " + std::to_string(f / 100)) / (word() + " " + std::to_string(f));
        fs::create_directories(folder);
        entries += f % 100 == 0 ? 2 : 1;
        for (int i = 0; i < 20 && entries < treeEntries; ++i, ++entries) {
            const auto name = word() + "_" + word() + "_" + std::to_string(i) + "." + extensions[random() % extensions.size()];
            std::ofstream(folder / name).put('x');
        }
    }
    std::ofstream(done) << entries;
    return root;
}

void BM_WalkAndSearch(benchmark::State& state) {
    const auto tree = searchTree();
    std::map<std::string, double> figures;
    for (auto _ : state) {
        figures = inChild([&](std::FILE* out) {
            TempFolder folder;
            auto catalog = std::make_shared<Catalog>(CatalogPaths(folder.path));
            const auto drive = addFolderDrive(*catalog, tree);
            Indexer indexer(catalog);
            const auto start = std::chrono::steady_clock::now();
            indexer.fastLane(drive, tree);
            std::fprintf(out, "walk_s %f\n",
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            std::fprintf(out, "after_walk_MB %f\n", statusMB("VmHWM"));
            Searcher searcher(catalog);
            const std::vector<std::string> queries{"beach", "b", "sunset harbour", "\"summer holiday\"", ".psd",
                                                   "tokyo 2", "re", "invoice pdf", "castle", "snow"};
            std::size_t hits = 0;
            for (int i = 0; i < searches; ++i) hits += searcher.search(queries[std::size_t(i) % queries.size()]).size();
            std::fprintf(out, "hits %zu\n", hits);
        });
    }
    state.counters["peak_MB"] = figures["peak_MB"];
    state.counters["after_walk_MB"] = figures["after_walk_MB"];
    state.counters["walk_s"] = figures["walk_s"];
    state.counters["x_target"] = figures["peak_MB"] / walkAndSearchTargetMB;
    std::printf("walk of %d entries and %d searches: peak %.1f MB (after the walk %.1f MB); ratio to the %.0f MB "
                "target %.2f\n",
                treeEntries, searches, figures["peak_MB"], figures["after_walk_MB"], walkAndSearchTargetMB,
                figures["peak_MB"] / walkAndSearchTargetMB);
}
BENCHMARK(BM_WalkAndSearch)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// ---- every pass over a media drive

constexpr int photoFiles = 100, textPictures = 40, videoFiles = 20, uhdVideos = 1, soundFiles = 20, documents = 32;
constexpr int mediaFiles = photoFiles + textPictures + videoFiles + uhdVideos + soundFiles + documents;

std::string numbered(const char* stem, int i, const char* ext) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%03d.%s", stem, i, ext);
    return name;
}

const char* font = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

fs::path mediaDrive() {
    const auto root = cache() / "media";
    // Named for what it holds, so that a drive made before the camera's 4K clip is made again.
    const auto done = cache() / "media-4k-camera.done";
    if (fs::exists(done)) return root;
    std::printf("making a media drive of %d files in %s ...\n", mediaFiles, root.c_str());
    fs::remove_all(root);
    fs::create_directories(root / "Photos");
    fs::create_directories(root / "Scans");
    fs::create_directories(root / "Video");
    fs::create_directories(root / "Sound");
    fs::create_directories(root / "Documents");
    const std::string ffmpeg = "/usr/bin/ffmpeg";
    // Photos of 12 megapixels with film grain, as a camera's cost to decode.
    run(ffmpeg, {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=4000x3000:rate=25", "-vf",
                 "noise=alls=12:allf=t", "-frames:v", std::to_string(photoFiles), "-q:v", "3",
                 (root / "Photos" / "photo%03d.jpg").string()});
    for (int i = 0; i < textPictures; ++i) {
        run(ffmpeg, {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "color=white:size=1600x1200", "-vf",
                     std::string("drawtext=fontfile=") + font + ":fontsize=64:fontcolor=black:x=100:y=500:text='Invoice " +
                         std::to_string(1000 + i) + " harbour repairs'",
                     "-frames:v", "1", (root / "Scans" / numbered("scan", i, "png")).string()});
    }
    const auto firstVideo = root / "Video" / numbered("clip", 0, "mp4");
    run(ffmpeg, {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30:d=20", "-f", "lavfi",
                 "-i", "sine=frequency=440:duration=20", "-vf",
                 std::string("drawtext=fontfile=") + font +
                     ":fontsize=72:fontcolor=black:box=1:boxcolor=white:x=(w-tw)/2:y=h-200:text='The harbour tour'",
                 "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
                 firstVideo.string()});
    for (int i = 1; i < videoFiles; ++i) fs::copy_file(firstVideo, root / "Video" / numbered("clip", i, "mp4"));
    // A camera's 4K clip: High profile with B-frames and several reference frames at
    // about 80 Mb/s (sensor noise keeps the rate up), full-range colour and a stereo
    // track. Every decoded frame is 12 MB and the decoder holds several. The fastest
    // search for motion, which the decoder never sees, keeps making it to a minute.
    run(ffmpeg, {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=s=3840x2160:r=60:d=20", "-f", "lavfi",
                 "-i", "sine=frequency=550:duration=20:sample_rate=48000", "-vf",
                 std::string("noise=alls=10:allf=t,drawtext=fontfile=") + font +
                     ":fontsize=144:fontcolor=white:box=1:boxcolor=black@0.5:x=(w-tw)/2:y=h-400:text='The harbour at noon'",
                 "-c:v", "libx264", "-preset", "ultrafast", "-x264-params", "cabac=1:ref=4:bframes=2:8x8dct=1:weightb=1",
                 "-profile:v", "high", "-level", "5.2", "-g", "30", "-b:v", "80M", "-maxrate", "100M", "-bufsize",
                 "100M", "-pix_fmt", "yuvj420p", "-c:a", "aac", "-b:a", "256k", "-ac", "2", "-shortest", (root / "Video" / "uhd000.mp4").string()});
    const auto firstSound = root / "Sound" / numbered("sound", 0, "mp3");
    run(ffmpeg, {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "sine=frequency=330:duration=30",
                 firstSound.string()});
    for (int i = 1; i < soundFiles; ++i) fs::copy_file(firstSound, root / "Sound" / numbered("sound", i, "mp3"));
    for (int i = 0; i < documents; ++i) {
        std::ofstream text(root / "Documents" / numbered("notes", i, i % 2 ? "txt" : "html"));
        if (i % 2 == 0) text << "<html><body><h1>Trip notes " << i << "</h1><p>";
        for (int line = 0; line < 2000; ++line) text << "The harbour by the old market, line " << line << ". ";
        if (i % 2 == 0) text << "</p></body></html>";
    }
    std::ofstream(done) << "made";
    return root;
}

// The media drive walked into a new catalogue in `folder`.
std::shared_ptr<Catalog> walkedMediaDrive(const TempFolder& folder, const fs::path& drive) {
    // No downloaded models here; the passes that need one pass the files by.
    ::setenv("PEBBLENOOK_FACE_MODELS", (folder.path / "no-face-models").c_str(), 1);
    auto catalog = std::make_shared<Catalog>(CatalogPaths(folder.path / "catalog"));
    const auto driveId = addFolderDrive(*catalog, drive);
    // As a user's external SSD: previews are then made as many at a time as there are cores (up to 8).
    catalog->pool().write(
        [&](Connection& db) { db.execute("UPDATE drives SET solid_state = 1 WHERE id = ?", {driveId}); });
    Indexer(catalog).fastLane(driveId, drive);
    return catalog;
}

void BM_AllPasses(benchmark::State& state) {
    const auto drive = mediaDrive();
    std::map<std::string, double> figures;
    for (auto _ : state) {
        figures = inChild([&](std::FILE* out) {
            TempFolder folder;
            const auto catalog = walkedMediaDrive(folder, drive);
            std::fprintf(out, "walk_MB %f\n", statusMB("VmHWM"));
            const auto workers = standardWorkers(catalog);
            // As the background loop does: few allocator pools, and what a batch freed handed back after it.
            platform::FreeMemory::limitPools();
            double overall = statusMB("VmHWM");
            std::map<std::string, double> seconds;
            const auto start = std::chrono::steady_clock::now();
            for (bool worked = true; worked;) {
                worked = false;
                for (const auto& worker : workers) {
                    overall = std::max(overall, statusMB("VmHWM"));
                    resetPeak();
                    int finished = 0;
                    const auto passStart = std::chrono::steady_clock::now();
                    for (;;) {
                        const int batch = worker->runBatch(Scheduler::batchLimit(worker->name()), {});
                        platform::FreeMemory::giveBack();
                        if (batch == 0) break;
                        finished += batch;
                    }
                    if (finished == 0) continue;
                    worked = true;
                    std::fprintf(out, "%s_peak_MB %f\n", worker->name().c_str(), statusMB("VmHWM"));
                    std::fprintf(out, "%s_held_MB %f\n", worker->name().c_str(), statusMB("VmRSS"));
                    seconds[worker->name()] += std::chrono::duration<double>(std::chrono::steady_clock::now() - passStart).count();
                }
            }
            for (const auto& [pass, spent] : seconds) std::fprintf(out, "%s_s %f\n", pass.c_str(), spent);
            // Resetting the peak for each pass resets the kernel's figure for the whole process too.
            std::fprintf(out, "overall_peak_MB %f\n", std::max(overall, statusMB("VmHWM")));
            std::fprintf(out, "passes_s %f\n",
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        });
    }
    figures.erase("peak_MB");
    for (const auto& [name, value] : figures) state.counters[name] = value;
    const double peak = figures["overall_peak_MB"];
    state.counters["x_target"] = peak / allPassesTargetMB;
    std::printf("every pass over %d media files: peak %.1f MB; ratio to the %.0f MB target %.2f\n", mediaFiles, peak,
                allPassesTargetMB,
                peak / allPassesTargetMB);
}
BENCHMARK(BM_AllPasses)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The same drive worked through by the background loop itself, whose passes take
// turns batch by batch, so that what one pass holds meets another's peak. The work
// is done once a loop started afresh (no pass resting after an empty batch) finds
// none; the time counted ends at the last batch.
void BM_BackgroundLoop(benchmark::State& state) {
    const auto drive = mediaDrive();
    std::map<std::string, double> figures;
    for (auto _ : state) {
        figures = inChild([&](std::FILE* out) {
            TempFolder folder;
            const auto catalog = walkedMediaDrive(folder, drive);
            using Clock = std::chrono::steady_clock;
            std::mutex lock;
            std::condition_variable changed;
            const auto start = Clock::now();
            auto lastWork = start;
            int idles = 0, batches = 0;
            bool idle = false;
            {
                Scheduler scheduler(catalog);
                scheduler.setOnStatus([&](const SchedulerStatus& status) {
                    {
                        std::lock_guard held(lock);
                        idle = status.isIdle();
                        if (idle) {
                            ++idles;
                        } else {
                            ++batches;
                            lastWork = Clock::now();
                        }
                    }
                    changed.notify_all();
                });
                scheduler.start();
                std::unique_lock held(lock);
                const auto waitFor = [&](const auto& condition) {
                    while (!condition()) {
                        if (Clock::now() - start > std::chrono::hours(1)) throw std::runtime_error("the loop never went idle");
                        changed.wait_for(held, std::chrono::seconds(1));
                    }
                };
                for (;;) {
                    waitFor([&] { return idle; });
                    const int idlesBefore = idles, batchesBefore = batches;
                    held.unlock();
                    scheduler.poke();
                    held.lock();
                    waitFor([&] { return idles > idlesBefore || batches > batchesBefore; });
                    if (batches == batchesBefore) break;
                }
            }
            std::fprintf(out, "loop_s %f\n", std::chrono::duration<double>(lastWork - start).count());
        });
    }
    const double peak = figures["peak_MB"];
    state.counters["peak_MB"] = peak;
    state.counters["loop_s"] = figures["loop_s"];
    state.counters["x_target"] = peak / allPassesTargetMB;
    std::printf("the background loop over %d media files: peak %.1f MB; ratio to the %.0f MB target %.2f\n", mediaFiles,
                peak, allPassesTargetMB, peak / allPassesTargetMB);
}
BENCHMARK(BM_BackgroundLoop)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
