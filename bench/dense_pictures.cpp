// A drive of 18 pictures dense with marks and without text (rule 110 of a cellular
// automaton at 2000 x 1500 pixels, each seeded differently) beside 8 pictures of one
// printed word: the seconds from the walk of the drive to every background pass done,
// as the background loop with its standard workers works through it, and how the
// pictures ended. No picture's reading may take longer than the recogniser's bound,
// printed beside the figure. The wait is given up after PEBBLENOOK_BENCH_LIMIT_S
// seconds (default 3600), and what was done by then is printed.
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Drives/Indexer.hpp"
#include "PebblenookCore/Platform/ChildProcess.hpp"
#include "PebblenookCore/Platform/EnvironmentInteger.hpp"
#include "PebblenookCore/Platform/TextRecognizer.hpp"
#include "PebblenookCore/Work/Scheduler.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

using namespace pebblenook;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int densePictures = 18;
const std::vector<std::string> words{"Wheelbarrows", "Housekeeping", "Waterproofing", "Thunderstorms",
                                     "Breakthrough", "Grandparents", "Candlesticks",  "Shipbuilders"};

void run(const fs::path& program, const std::vector<std::string>& arguments) {
    const auto result = platform::ChildProcess::run(program, arguments, std::chrono::minutes(5));
    if (!result || result->exitStatus != 0) {
        throw std::runtime_error(program.string() + " failed: " + (result ? result->standardError : "not started"));
    }
}

struct TempFolder {
    fs::path path;
    TempFolder() {
        char pattern[] = "/tmp/pebblenook-bench-dense-XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("no temporary folder");
        path = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

void makeDrive(const fs::path& drive) {
    fs::create_directories(drive);
    for (int i = 0; i < densePictures; ++i) {
        run("/usr/bin/ffmpeg", {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                "cellauto=size=2000x1500:rate=1:rule=110:seed=" + std::to_string(i + 1), "-frames:v",
                                "1", (drive / ("automaton" + std::to_string(i + 1) + ".jpg")).string()});
    }
    // Dark letters on white with a margin, as a scan shows them.
    for (const auto& word : words) {
        const auto white = drive / (word + ".white.png");
        const auto black = drive / (word + ".black.png");
        run("/usr/bin/vips", {"text", white.string(), word, "--dpi", "300"});
        run("/usr/bin/vips", {"invert", white.string(), black.string()});
        run("/usr/bin/vips", {"embed", black.string(), (drive / (word + ".png")).string(), "60", "60", "900", "260",
                              "--extend", "white"});
        fs::remove(white);
        fs::remove(black);
    }
}

std::int64_t count(Catalog& catalog, const std::string& sql) {
    return catalog.pool().read([&](Connection& db) { return db.fetchScalar<std::int64_t>(sql).value_or(-1); });
}

void BM_DensePicturesBesideWords(benchmark::State& state) {
    const auto limit = std::chrono::seconds(platform::positiveIntegerFromEnvironment("PEBBLENOOK_BENCH_LIMIT_S").value_or(3600));
    TempFolder folder;
    const auto drive = folder.path / "drive";
    makeDrive(drive);
    double seconds = 0;
    bool done = false;
    std::int64_t notReadable = 0, toDo = 0, read = 0;
    for (auto _ : state) {
        const auto catalog = std::make_shared<Catalog>(CatalogPaths(folder.path / "catalog"));
        const auto driveId = catalog->pool().write([&](Connection& db) {
            db.execute("INSERT INTO drives (fingerprint, name, first_seen, last_seen, is_mounted, mount_path, "
                       "folder_path) VALUES ('fp', 'Bench', 0, 0, 1, ?, ?)",
                       {drive.string(), drive.string()});
            return db.lastInsertRowId();
        });
        const auto start = Steady::now();
        Indexer(catalog).fastLane(driveId, drive);
        std::mutex lock;
        std::condition_variable changed;
        bool complete = false;
        {
            Scheduler scheduler(catalog);
            scheduler.setOnStatus([&](const SchedulerStatus&) {
                const auto work = catalog->backgroundWork();
                const auto found = work.find(driveId);
                {
                    std::lock_guard held(lock);
                    complete = found == work.end() || found->second.isComplete();
                    if (complete) seconds = std::chrono::duration<double>(Steady::now() - start).count();
                }
                changed.notify_all();
            });
            scheduler.start();
            std::unique_lock held(lock);
            done = changed.wait_until(held, start + limit, [&] { return complete; });
            if (!done) seconds = std::chrono::duration<double>(Steady::now() - start).count();
        }
        notReadable = count(*catalog, "SELECT COUNT(*) FROM files WHERE name LIKE 'automaton%' AND pass_ocr = 2");
        toDo = count(*catalog, "SELECT COUNT(*) FROM files WHERE name LIKE 'automaton%' AND pass_ocr = 0");
        read = count(*catalog, "SELECT COUNT(*) FROM files WHERE name NOT LIKE 'automaton%' AND pass_ocr = 1");
        state.SetIterationTime(seconds);
    }
    state.counters["seconds"] = seconds;
    state.counters["done"] = done ? 1 : 0;
    std::printf("%d dense pictures beside %zu one-word pictures, from the walk to every pass done: %s %.1f s "
                "(bound per picture %lld s); dense pictures not readable: %lld of %d, still to do: %lld; words read: "
                "%lld of %zu\n",
                densePictures, words.size(), done ? "done in" : "NOT done after", seconds,
                static_cast<long long>(platform::TextRecognizer::defaultBound.count() / 1000),
                static_cast<long long>(notReadable), densePictures, static_cast<long long>(toDo),
                static_cast<long long>(read), words.size());
}
BENCHMARK(BM_DensePicturesBesideWords)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
