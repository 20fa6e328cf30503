// Previews per second: the preview worker over 500 photos of 12 megapixels and over
// 50 one-minute 1080p videos, against Debian's vipsthumbnail and ffmpegthumbnailer on
// the same files at the same width, with peak memory. Fixtures are made once into
// $PEBBLENOOK_BENCH_CACHE (default /tmp/pebblenook-bench-thumbs);
// PEBBLENOOK_BENCH_PHOTOS and PEBBLENOOK_BENCH_VIDEOS take fewer files for a quick run,
// PEBBLENOOK_BENCH_WIDTH sets how many files run at once (default 4).
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Platform/ChildProcess.hpp"
#include "PebblenookCore/Platform/EnvironmentInteger.hpp"
#include "PebblenookCore/Work/ThumbnailWorker.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>
#include <thread>
#include <utility>
#include <vector>

using namespace pebblenook;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

int setting(const char* name, int fallback) {
    return int(platform::positiveIntegerFromEnvironment(name).value_or(fallback));
}

const int photoCount = setting("PEBBLENOOK_BENCH_PHOTOS", 500);
const int videoCount = setting("PEBBLENOOK_BENCH_VIDEOS", 50);
const int width = setting("PEBBLENOOK_BENCH_WIDTH", 4);

fs::path cache() {
    const char* root = std::getenv("PEBBLENOOK_BENCH_CACHE");
    return root && *root ? fs::path(root) : fs::path("/tmp/pebblenook-bench-thumbs");
}

void run(const fs::path& program, const std::vector<std::string>& arguments) {
    const auto result = platform::ChildProcess::run(program, arguments, std::chrono::hours(1));
    if (!result || result->exitStatus != 0) {
        throw std::runtime_error(program.string() + " failed: " + (result ? result->standardError : "not started"));
    }
}

std::string numbered(const char* stem, int i, const char* ext) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%04d.%s", stem, i, ext);
    return name;
}

// Photos with film grain, so that they cost what camera JPEGs cost to decode.
std::vector<fs::path> photos() {
    const auto folder = cache() / "photos";
    fs::create_directories(folder);
    if (!fs::exists(folder / numbered("photo", 500, "jpg"))) {
        std::printf("making 500 photos of 4000x3000 in %s ...\n", folder.c_str());
        run("/usr/bin/ffmpeg", {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=4000x3000:rate=25",
                                "-vf", "noise=alls=12:allf=t", "-frames:v", "500", "-q:v", "3",
                                (folder / "photo%04d.jpg").string()});
    }
    std::vector<fs::path> files;
    for (int i = 1; i <= photoCount; ++i) files.push_back(folder / numbered("photo", i, "jpg"));
    return files;
}

// One encoded minute copied 50 times: the decode is what is measured.
std::vector<fs::path> videos() {
    const auto folder = cache() / "videos";
    fs::create_directories(folder);
    const auto first = folder / numbered("video", 1, "mp4");
    if (!fs::exists(first)) {
        std::printf("making a one-minute 1080p video in %s ...\n", folder.c_str());
        const auto partial = folder / "encoding.mp4";
        run("/usr/bin/ffmpeg", {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                "testsrc2=size=1920x1080:rate=30:duration=60", "-c:v", "libx264", "-preset", "veryfast",
                                "-pix_fmt", "yuv420p", partial.string()});
        fs::rename(partial, first);
    }
    std::vector<fs::path> files;
    for (int i = 1; i <= videoCount; ++i) {
        const auto file = folder / numbered("video", i, "mp4");
        if (!fs::exists(file)) fs::copy_file(first, file);
        files.push_back(file);
    }
    return files;
}

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The largest peak of the peer's processes in this run, in kilobytes.
std::atomic<long> peerPeak{0};

// Runs a peer under GNU time and notes its peak memory: a process started from this
// one would count this one's memory as its own.
void runPeerProcess(const fs::path& program, const std::vector<std::string>& arguments) {
    char pattern[] = "/tmp/pebblenook-bench-peak-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0) throw std::runtime_error("no temporary file");
    ::close(fd);
    std::vector<std::string> all{"-f", "%M", "-o", pattern, program.string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    run("/usr/bin/time", all);
    std::ifstream in(pattern);
    long kilobytes = 0;
    in >> kilobytes;
    fs::remove(pattern);
    long seen = peerPeak.load();
    while (kilobytes > seen && !peerPeak.compare_exchange_weak(seen, kilobytes)) {
    }
}

struct Figures {
    double oursPerItem = 0;  // seconds per photo, or per video frame
    double peerPerItem = 0;
};
Figures photoFigures;
Figures videoFigures;

// Previews of `files` by the worker at `width`; seconds in all.
double previewWithWorker(const std::vector<fs::path>& files) {
    char pattern[] = "/tmp/pebblenook-bench-thumbs-db-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    double seconds = 0;
    {
        auto catalog = std::make_shared<Catalog>(CatalogPaths(root));
        const auto folder = files.front().parent_path().string();
        catalog->pool().write([&](Connection& db) {
            db.execute("INSERT INTO drives (fingerprint, name, first_seen, last_seen, is_mounted, mount_path, folder_path) "
                       "VALUES ('fp', 'Bench', 0, 0, 1, ?, ?)",
                       {folder, folder});
            const auto drive = db.lastInsertRowId();
            for (const auto& file : files) {
                const auto name = file.filename().string();
                db.execute("INSERT INTO files (drive_id, path, name, ext, size, modified, created, kind, is_dir) "
                           "VALUES (?, ?, ?, ?, 1, 0, 0, ?, 0)",
                           {drive, name, name, file.extension().string().substr(1),
                            std::string(file.extension() == ".mp4" ? "video" : "image")});
            }
        });
        ThumbnailWorker worker(catalog, ThumbnailWorker::defaultPixelSize, width);
        const auto start = Steady::now();
        int done = 0;
        while (const int finished = worker.runBatch(64, {})) done += finished;
        seconds = std::chrono::duration<double>(Steady::now() - start).count();
        if (done != int(files.size())) throw std::runtime_error("the worker finished only " + std::to_string(done));
    }
    fs::remove_all(root);
    return seconds;
}

// `command(group, output folder)` for `width` groups of the files side by side; seconds in all.
template <class Command>
double runPeer(const std::vector<fs::path>& files, Command command) {
    char pattern[] = "/tmp/pebblenook-bench-thumbs-peer-XXXXXX";
    const fs::path out = mkdtemp(pattern);
    std::vector<std::vector<fs::path>> groups(static_cast<std::size_t>(width));
    for (std::size_t i = 0; i < files.size(); ++i) groups[i % groups.size()].push_back(files[i]);
    const auto start = Steady::now();
    {
        std::vector<std::jthread> lanes;
        for (const auto& group : groups) lanes.emplace_back([&, group] { command(group, out); });
    }
    const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
    fs::remove_all(out);
    return seconds;
}

// The worker and its peer take turns, twice each, and the faster round of each
// counts, so that a burst of load on a shared machine hits both alike.
constexpr int rounds = 2;

void vipsthumbnail(const std::vector<fs::path>& group, const fs::path& out) {
    std::vector<std::string> arguments = {"-s", "320", "-o", (out / "%s.jpg").string()};
    for (const auto& file : group) arguments.push_back(file.string());
    runPeerProcess("/usr/bin/vipsthumbnail", arguments);
}

void ffmpegthumbnailer(const std::vector<fs::path>& group, const fs::path& out) {
    for (const auto& file : group) {
        runPeerProcess("/usr/bin/ffmpegthumbnailer",
                       {"-s", "320", "-i", file.string(), "-o", (out / (file.stem().string() + ".jpg")).string()});
    }
}

// Best seconds of the worker and of the peer over `files`.
template <class Peer>
std::pair<double, double> race(const std::vector<fs::path>& files, Peer peer) {
    double ours = 1e300;
    double theirs = 1e300;
    for (int round = 0; round < rounds; ++round) {
        ours = std::min(ours, previewWithWorker(files));
        theirs = std::min(theirs, runPeer(files, peer));
    }
    return {ours, theirs};
}

void BM_Photos(benchmark::State& state) {
    const auto files = photos();
    peerPeak = 0;
    for (auto _ : state) {
        const auto [ours, theirs] = race(files, vipsthumbnail);
        state.SetIterationTime(ours);
        photoFigures = {ours / double(files.size()), theirs / double(files.size())};
    }
    state.counters["worker_previews/s"] = 1 / photoFigures.oursPerItem;
    state.counters["vipsthumbnail_previews/s"] = 1 / photoFigures.peerPerItem;
    state.counters["worker_peak_MB"] = double(peakKilobytes()) / 1024;
    state.counters["vipsthumbnail_peak_MB"] = double(peerPeak.load()) / 1024;
}

void BM_Videos(benchmark::State& state) {
    const auto files = videos();
    peerPeak = 0;
    for (auto _ : state) {
        const auto [ours, theirs] = race(files, ffmpegthumbnailer);
        state.SetIterationTime(ours);
        // The worker takes three frames of each video, ffmpegthumbnailer one.
        videoFigures = {ours / double(files.size() * ThumbnailWorker::frameCount), theirs / double(files.size())};
    }
    state.counters["worker_frames/s"] = 1 / videoFigures.oursPerItem;
    state.counters["ffmpegthumbnailer_frames/s"] = 1 / videoFigures.peerPerItem;
    state.counters["worker_peak_MB"] = double(peakKilobytes()) / 1024;
    state.counters["ffmpegthumbnailer_peak_MB"] = double(peerPeak.load()) / 1024;
}

BENCHMARK(BM_Photos)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Videos)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("width %d, %d photos, %d videos\n", width, photoCount, videoCount);
    if (photoFigures.oursPerItem > 0 && photoFigures.peerPerItem > 0) {
        std::printf("photo: worker %.1f ms, vipsthumbnail %.1f ms per preview; ratio worker / vipsthumbnail %.2f "
                    "(target at most 1.0)\n",
                    photoFigures.oursPerItem * 1e3, photoFigures.peerPerItem * 1e3,
                    photoFigures.oursPerItem / photoFigures.peerPerItem);
    }
    if (videoFigures.oursPerItem > 0 && videoFigures.peerPerItem > 0) {
        std::printf("video: worker %.1f ms, ffmpegthumbnailer %.1f ms per frame; ratio worker / ffmpegthumbnailer "
                    "%.2f (target below 1)\n",
                    videoFigures.oursPerItem * 1e3, videoFigures.peerPerItem * 1e3,
                    videoFigures.oursPerItem / videoFigures.peerPerItem);
    }
    return 0;
}
