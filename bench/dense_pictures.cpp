// A drive of 18 pictures dense with marks and without text (rule 110 of a cellular
// automaton at 2000 x 1500 pixels, each seeded differently) beside 8 pictures of one
// printed word and 3 pages of newspaper print (six columns of 6.5 pt type at 300 dpi,
// 3960 x 5100 pixels, some 30,000 marks once shrunk for reading, each with a last line of
// its own below the columns): the seconds from the walk of the drive to every background
// pass done, as the background loop with its standard workers works through it, and how
// the pictures ended: the dense ones not readable, the words read, the pages read to
// their last line. No picture's reading may take more CPU time than the recogniser's
// bound, printed beside the figure. The wait is given up after PEBBLENOOK_BENCH_LIMIT_S
// seconds (default 3600), and what was done by then is printed.
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Drives/Indexer.hpp"
#include "PebblenookCore/Platform/ChildProcess.hpp"
#include "PebblenookCore/Platform/EnvironmentInteger.hpp"
#include "PebblenookCore/Platform/TextRecognizer.hpp"
#include "PebblenookCore/Work/Scheduler.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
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
constexpr int newspaperPages = 3;
const std::vector<std::string> newsWords{
    "the",    "council", "agreed", "on",     "tuesday", "to",    "repair", "harbour", "wall",  "after",
    "storms", "in",      "march",  "while",  "fishing", "boats", "waited", "for",     "weeks", "and",
    "local",  "traders", "said",   "market", "stalls",  "would", "reopen", "by",      "summer", "with",
    "new",    "lights",  "along",  "quay",   "where",   "ferry", "lands",  "each",    "morning"};

std::string lastLine(int page) { return "Printed on the harbour press page " + std::to_string(page) + " ends here"; }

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

// Six columns of print and, below them across the page, its last line; made in `scratch`.
void makeNewspaperPage(const fs::path& file, int page, const fs::path& scratch) {
    constexpr int columns = 6, columnWidth = 600, gutter = 40, columnHeight = 4800;
    const auto vips = [](const std::vector<std::string>& arguments) { run("/usr/bin/vips", arguments); };
    fs::create_directories(scratch);
    const auto at = [&scratch](const std::string& name) { return (scratch / name).string(); };
    std::uint32_t seed = std::uint32_t(page) * 7919u;
    std::string placed;
    for (int column = 0; column < columns; ++column) {
        std::string text;
        for (int word = 0; word < 1300; ++word) {
            seed = seed * 1664525u + 1013904223u;
            text += (word ? " " : "") + newsWords[(seed >> 16) % newsWords.size()];
        }
        const auto name = "column" + std::to_string(column);
        vips({"text", at(name + ".white.png"), text, "--width", std::to_string(columnWidth), "--dpi", "300",
              "--font", "DejaVu Serif 6.5", "--justify"});
        vips({"invert", at(name + ".white.png"), at(name + ".black.png")});
        vips({"extract_area", at(name + ".black.png"), at(name + ".cut.png"), "0", "0", std::to_string(columnWidth),
              std::to_string(columnHeight)});
        vips({"embed", at(name + ".cut.png"), at(name + ".png"), "0", "0", std::to_string(columnWidth + gutter),
              std::to_string(columnHeight), "--extend", "white"});
        placed += (placed.empty() ? "" : " ") + at(name + ".png");
    }
    vips({"arrayjoin", placed, at("columns.png"), "--across", std::to_string(columns)});
    vips({"text", at("footer.white.png"), lastLine(page), "--dpi", "300", "--font", "DejaVu Serif Bold 10"});
    vips({"invert", at("footer.white.png"), at("footer.black.png")});
    vips({"embed", at("footer.black.png"), at("footer.png"), "0", "80", "3800", "200", "--extend", "white"});
    vips({"join", at("columns.png"), at("footer.png"), at("page.png"), "vertical", "--background", "255"});
    vips({"embed", at("page.png"), file.string(), "60", "60", "3960", "5100", "--extend", "white"});
    fs::remove_all(scratch);
}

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
    for (int page = 1; page <= newspaperPages; ++page) {
        makeNewspaperPage(drive / ("newspaper" + std::to_string(page) + ".png"), page, drive.parent_path() / "scratch");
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
    std::int64_t notReadable = 0, toDo = 0, read = 0, pagesWhole = 0;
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
        read = count(*catalog, "SELECT COUNT(*) FROM files WHERE name NOT LIKE 'automaton%' AND name NOT LIKE "
                               "'newspaper%' AND pass_ocr = 1");
        pagesWhole = 0;
        for (int page = 1; page <= newspaperPages; ++page) {
            const auto found = catalog->pool().read([&](Connection& db) {
                return db.fetchScalar<std::int64_t>("SELECT COUNT(*) FROM files f JOIN text t ON t.file_id = f.id "
                                                    "WHERE f.name = ? AND instr(t.content, ?) > 0",
                                                    {"newspaper" + std::to_string(page) + ".png", lastLine(page)});
            });
            pagesWhole += found.value_or(0);
        }
        state.SetIterationTime(seconds);
    }
    state.counters["seconds"] = seconds;
    state.counters["done"] = done ? 1 : 0;
    state.counters["pages_read_whole"] = double(pagesWhole);
    std::printf("%d dense pictures beside %zu one-word pictures and %d newspaper pages, from the walk to every pass "
                "done: %s %.1f s (bound per picture %lld s of CPU time, at most %d marks); dense pictures not "
                "readable: %lld of %d, still to do: %lld; words read: %lld of %zu; newspaper pages read to their last "
                "line: %lld of %d\n",
                densePictures, words.size(), newspaperPages, done ? "done in" : "NOT done after", seconds,
                static_cast<long long>(platform::TextRecognizer::defaultBound.count() / 1000),
                platform::TextRecognizer::mostMarks, static_cast<long long>(notReadable), densePictures,
                static_cast<long long>(toDo), static_cast<long long>(read), words.size(),
                static_cast<long long>(pagesWhole), newspaperPages);
}
BENCHMARK(BM_DensePicturesBesideWords)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
