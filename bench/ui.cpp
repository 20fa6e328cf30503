// Benchmarks of the application's views and the caches under them, on the offscreen
// platform. Name each family after the piece it measures (ThumbCache_..., and so on)
// so more can join this file.
//
// ThumbCache_Decode256Jpeg: stored previews of 256 pixels on their longer side, decoded
// by the cache's pool and handed back on the main thread, against the same files read
// one after another on the main thread by the same decoder (OneThread). Files per second
// are the items_per_second column. PEBBLENOOK_BENCH_PREVIEWS sets how many (default 400).
//
// DrivePage_FirstRows: a drive page opens a folder of 100,000 entries; from the start of
// the load until the grid has painted its first tiles. The aim is 300 ms at most; the
// budget counter is the time over those 300 ms (below 1 is within it).
// DrivePage_AllRows: the same load until every entry is in and the grid has painted.
// DrivePage_Stats1M: the drive's counts the page polls, on a drive of 1,000,000 rows.
//
// DrivePage_Refresh: a drive page shows a folder of 20,000 files in its grid, scrolled to
// the end with a tile chosen, and reads it again as it does while previews are made
// (added=0: previews made since the last read) or after a walk (added=1: one more
// file). The longest stretch the main thread spends on it at once, from the reload to
// the camera lines applied and the grid painted, is the longest_ms counter (on the clock;
// longest_cpu_ms the main thread's processor time in it); frames is longest_ms over a
// frame at 60 Hz (a frame or two: 2 at most).
#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/LibraryView/DrivePage.hpp"
#include "Pebblenook/LibraryView/DrivePageModel.hpp"
#include "Pebblenook/LibraryView/FolderGrid.hpp"
#include "Pebblenook/SearchViews/ThumbCache.hpp"
#include "PebblenookCore/Platform/EnvironmentInteger.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using pebblenook::app::ThumbCache;
namespace fs = std::filesystem;

namespace {

const int previewCount = int(pebblenook::platform::positiveIntegerFromEnvironment("PEBBLENOOK_BENCH_PREVIEWS").value_or(400));

// Previews like the preview pass writes: 256 by 192, JPEG at 0.72, with detail enough
// that the encoder does real work (gradients, shapes and noise).
const std::vector<fs::path>& previews() {
    static const std::vector<fs::path> files = [] {
        const fs::path dir = fs::temp_directory_path() / "pebblenook-bench-ui";
        fs::create_directories(dir);
        std::mt19937 random(7);
        std::vector<fs::path> made;
        for (int i = 0; i < previewCount; ++i) {
            const fs::path file = dir / ("preview" + std::to_string(i) + ".jpg");
            made.push_back(file);
            if (fs::exists(file)) continue;
            QImage image(256, 192, QImage::Format_RGB32);
            for (int y = 0; y < image.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x) {
                    const int noise = int(random() % 24);
                    line[x] = qRgb((x + i * 7 + noise) & 255, (y * 2 + noise) & 255, (x + y + i) & 255);
                }
            }
            QPainter painter(&image);
            painter.setBrush(QColor::fromHsv((i * 37) % 360, 200, 220));
            painter.drawEllipse(QRect(40 + i % 60, 30, 120, 100));
            painter.end();
            if (!image.save(QFile::decodeName(file.c_str()), "JPG", 72)) {
                throw std::runtime_error("cannot write " + file.string());
            }
        }
        return made;
    }();
    return files;
}

// Loads every preview into an empty cache and waits on the main thread until the
// last one is delivered, as a screen of result rows does.
void ThumbCache_Decode256Jpeg(benchmark::State& state) {
    const auto& files = previews();
    const int side = int(state.range(0));
    ThumbCache cache;
    std::vector<ThumbCache::Ticket> tickets(files.size());
    for (auto _ : state) {
        cache.clear();
        std::size_t delivered = 0;
        for (std::size_t i = 0; i < files.size(); ++i) {
            tickets[i] = cache.load(files[i], side, [&](const QImage& image) {
                if (image.isNull()) std::abort();
                ++delivered;
            });
        }
        while (delivered < files.size()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(files.size()));
    state.counters["threads"] = cache.threads();
}
BENCHMARK(ThumbCache_Decode256Jpeg)->Arg(0)->Arg(88)->ArgName("side")->Unit(benchmark::kMillisecond)->UseRealTime();

void ThumbCache_Decode256JpegOneThread(benchmark::State& state) {
    const auto& files = previews();
    const int side = int(state.range(0));
    // Keeps its pictures as the cache does, so both pay for the same memory.
    std::vector<QImage> kept;
    kept.reserve(files.size());
    for (auto _ : state) {
        kept.clear();
        for (const auto& file : files) {
            kept.push_back(ThumbCache::decode(file, side));
            if (kept.back().isNull()) std::abort();
        }
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(files.size()));
}
BENCHMARK(ThumbCache_Decode256JpegOneThread)->Arg(0)->Arg(88)->ArgName("side")->Unit(benchmark::kMillisecond)->UseRealTime();

// A catalogue of its own with one drive whose folder "Big" holds `children` files and
// whose other rows fill it up to `rows`.
struct BenchCatalog {
    BenchCatalog(int children, int rows) : root(fs::temp_directory_path() / ("pebblenook-bench-drive-" + std::to_string(rows))) {
        fs::remove_all(root);
        pebblenook::Catalog catalog{pebblenook::CatalogPaths(root)};
        catalog.pool().write([&](pebblenook::Connection& db) {
            db.execute("INSERT INTO drives (id, fingerprint, name, first_seen, last_seen, is_mounted) "
                       "VALUES (1, 'fp', 'Bench', 0, 0, 0)");
            db.execute("INSERT INTO files (drive_id, path, name, kind, is_dir) VALUES (1, 'Big', 'Big', 'other', 1)");
            // One statement makes every row, so a million take seconds rather than minutes.
            db.execute("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?1), "
                       "named(i, name, ext, kind) AS (SELECT i, 'File ' || i || '.' || substr('jpgmovwavpdfzip', i % 5 * 3 + 1, 3), "
                       "substr('jpgmovwavpdfzip', i % 5 * 3 + 1, 3), "
                       "CASE i % 5 WHEN 0 THEN 'image' WHEN 1 THEN 'video' WHEN 2 THEN 'audio' WHEN 3 THEN 'doc' ELSE 'other' END "
                       "FROM n WHERE i < ?1) "
                       "INSERT INTO files (drive_id, path, name, ext, size, modified, kind, pass_thumb, pass_text) "
                       "SELECT 1, CASE WHEN i < ?2 THEN 'Big/' ELSE 'Other ' || (i / 1000) || '/' END || name, name, ext, "
                       "1000 + i, 1.7e9, kind, CASE WHEN i % 3 = 0 THEN 0 ELSE 1 END, i % 2 FROM named",
                       {std::int64_t(rows), std::int64_t(children)});
        });
    }
    ~BenchCatalog() { fs::remove_all(root); }

    pebblenook::app::AppModel::Options options() const {
        pebblenook::app::AppModel::Options options;
        options.paths = pebblenook::CatalogPaths(root);
        options.screenshotMode = true;
        options.workers = pebblenook::Scheduler::Workers{};
        return options;
    }

    fs::path root;
};

// Opens the folder "Big" of a bench catalogue on a page and times `rounds` loads of it,
// each until `done` holds and the grid has painted. Returns the mean seconds of a load.
template <class Done>
double timeFolderLoads(benchmark::State& state, Done done) {
    const int children = int(state.range(0));
    const BenchCatalog bench(children, children);
    pebblenook::app::AppModel model(bench.options());
    model.waitForReads();
    pebblenook::app::DrivePage page(model, model.drives().front());
    page.resize(1200, 800);
    page.show();
    model.waitForReads();
    auto& folder = page.state();
    folder.setFolder("Big");
    model.waitForReads();
    if (folder.items()->size() != std::size_t(children)) std::abort();
    std::chrono::duration<double> shown{0};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        folder.reload(true);
        while (!done(folder)) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        page.grid().viewport()->repaint();
        shown += std::chrono::steady_clock::now() - start;
        state.PauseTiming();
        model.waitForReads();
        state.ResumeTiming();
    }
    if (folder.items()->size() != std::size_t(children)) std::abort();
    return shown.count() / double(state.iterations());
}

void DrivePage_FirstRows(benchmark::State& state) {
    const double seconds =
        timeFolderLoads(state, [](const pebblenook::app::DrivePageModel& folder) { return !folder.loading(); });
    state.counters["budget"] = seconds / 0.3;
}
BENCHMARK(DrivePage_FirstRows)->Arg(100'000)->ArgName("children")->Unit(benchmark::kMillisecond)->UseRealTime();

void DrivePage_AllRows(benchmark::State& state) {
    timeFolderLoads(state, [](const pebblenook::app::DrivePageModel& folder) { return !folder.loadingMore(); });
}
BENCHMARK(DrivePage_AllRows)->Arg(100'000)->ArgName("children")->Unit(benchmark::kMillisecond)->UseRealTime();

// One stretch of work on the main thread: its time on the clock, and the thread's own
// processor time, which a machine busy with other work does not stretch.
struct Stretch {
    double wall = 0;
    double cpu = 0;
    void keepLonger(const Stretch& other) {
        wall = std::max(wall, other.wall);
        cpu = std::max(cpu, other.cpu);
    }
};

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

template <class Body>
Stretch timed(Body body) {
    const auto wall = std::chrono::steady_clock::now();
    const double cpu = threadSeconds();
    body();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(), threadSeconds() - cpu};
}

void DrivePage_Refresh(benchmark::State& state) {
    const int children = 20'000;
    const bool adding = state.range(0) == 1;
    const BenchCatalog bench(children, children);
    pebblenook::Catalog catalog{pebblenook::CatalogPaths(bench.root)};
    catalog.pool().write([&](pebblenook::Connection& db) {
        db.execute("INSERT INTO media_info (file_id, model, iso) SELECT id, 'X-T4', 400 FROM files "
                   "WHERE kind IN ('image', 'video')");
    });
    pebblenook::app::AppModel model(bench.options());
    model.waitForReads();
    pebblenook::app::DrivePage page(model, model.drives().front());
    page.resize(1200, 800);
    page.show();
    model.waitForReads();
    auto& folder = page.state();
    folder.setFolder("Big");
    model.waitForReads();
    QCoreApplication::processEvents();
    model.waitForReads();
    QCoreApplication::processEvents();
    // Every row handed to the grid, as after a scroll to the end, and a tile near the top chosen.
    auto& grid = page.grid();
    while (grid.model()->canFetchMore({})) grid.model()->fetchMore({});
    folder.setSelectedFile(folder.items()->at(3).id);
    QCoreApplication::processEvents();
    grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    const int place = grid.verticalScrollBar()->value();

    int linesApplied = 0;
    QObject::connect(&folder, &pebblenook::app::DrivePageModel::mediaLinesChanged, [&] { ++linesApplied; });
    Stretch longest;
    std::int64_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        catalog.pool().write([&](pebblenook::Connection& db) {
            if (adding) {
                db.execute("INSERT INTO files (drive_id, path, name, ext, size, modified, kind) "
                           "VALUES (1, ?, ?, 'jpg', 1, 1.7e9, 'image')",
                           {"Big/Added " + std::to_string(round) + ".jpg", "Added " + std::to_string(round) + ".jpg"});
            } else {
                db.execute("UPDATE files SET pass_thumb = 1 - pass_thumb WHERE id % 50 = ?", {round % 50});
            }
        });
        ++round;
        const int before = linesApplied;
        state.ResumeTiming();
        // Each pass of the main thread's events is one stretch, up to the camera lines
        // applied; then what is left to do, and a paint of the grid.
        longest.keepLonger(timed([&] { folder.reload(false); }));
        while (linesApplied == before) longest.keepLonger(timed([] { QCoreApplication::processEvents(); }));
        longest.keepLonger(timed([] { QCoreApplication::processEvents(); }));
        longest.keepLonger(timed([&] { grid.viewport()->repaint(); }));
    }
    if (grid.verticalScrollBar()->value() != place) std::abort();
    state.counters["longest_ms"] = longest.wall * 1000;
    state.counters["longest_cpu_ms"] = longest.cpu * 1000;
    state.counters["frames"] = longest.wall * 60;
}
BENCHMARK(DrivePage_Refresh)->Arg(0)->Arg(1)->ArgName("added")->Unit(benchmark::kMillisecond)->UseRealTime();

void DrivePage_Stats1M(benchmark::State& state) {
    const BenchCatalog bench(0, int(state.range(0)));
    pebblenook::Catalog catalog{pebblenook::CatalogPaths(bench.root)};
    std::int64_t files = 0;
    for (auto _ : state) benchmark::DoNotOptimize(files = catalog.stats(1).files);
    if (files != state.range(0)) std::abort();
}
BENCHMARK(DrivePage_Stats1M)->Arg(1'000'000)->ArgName("rows")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
