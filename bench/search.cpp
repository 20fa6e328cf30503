// Search latency on a catalogue of a million files with realistic names and
// 100,000 stored image vectors, and plocate's time for the same one-term query.
// Prints p50 and p95 in milliseconds per case. Set-up takes a few minutes;
// PEBBLENOOK_BENCH_ROOT keeps the catalogue there for later runs; --text measures
// only the full-text searches and plocate, --vectors only the vector scan, and
// --profile TEXT [off] only searches of TEXT (with "off", without the copy).
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Catalog/FileKind.hpp"
#include "PebblenookCore/Search/Searcher.hpp"
#include "PebblenookCore/Search/StoredVectorDot.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace pebblenook;
using SteadyClock = std::chrono::steady_clock;

namespace {

// One million rows are written to the files table before any search runs. Rows whose name repeats
// within a folder are ignored, so the count printed after set-up can be lower.
constexpr int fileCount = 1'000'000;
// These are the first 100,000 image rows that get a stored vector. With --vectors, this value also
// sets the number of files that are generated.
constexpr int vectorCount = 100'000;
// Each vector holds 512 floats, so it is stored as a blob of 2048 bytes.
constexpr int dims = 512;
// Set-up writes rows in batches of 50,000 per write transaction. One million files take 20
// transactions, and 100,000 vectors take 2.
constexpr int rowsPerTransaction = 50'000;
// measure stops after 40 timed rounds. It also stops early once at least 5 rounds have run and
// more than 10 seconds have passed since the timing began. A slow case therefore ends after 5
// rounds, and a fast one after 40.
constexpr int rounds = 40;
constexpr int minimumRounds = 5;
constexpr double secondsPerCase = 10;

// Files go to these drives in turn by index, using i modulo four. Drives inserted at an even
// position are marked mounted, which here means Archive and Travel Disk.
const std::array<const char*, 4> driveNames{"Archive", "Studio", "Travel Disk", "Backup"};
// The first part of every generated folder is drawn uniformly from this list.
const std::vector<const char*> topFolders{"Projects", "Photos", "Documents", "Music", "Video", "Clients", "Downloads",
                                          "Scans", "Exports", "Footage"};
// Everyday words of file and folder names; the first few are drawn more often.
const std::vector<const char*> words{
    "beach", "sunset", "harbour", "mountain", "summer", "holiday", "wedding", "birthday", "invoice", "report",
    "draft", "final", "family", "garden", "city", "river", "forest", "winter", "autumn", "spring", "concert",
    "interview", "budget", "contract", "proposal", "meeting", "notes", "kitchen", "bridge", "street", "portrait",
    "landscape", "market", "island", "village", "museum", "castle", "station", "festival", "school", "project",
    "client", "review", "edit", "master", "backup", "export", "render", "scan", "letter", "recipe", "trip",
    "paris", "berlin", "lisbon", "tokyo", "oslo", "vienna", "desert", "lake", "snow", "boat", "train", "drone",
    "studio", "session", "demo", "mix", "track", "album", "cover", "logo", "brochure", "poster", "menu",
    "schedule", "timeline", "storyboard", "script", "scene", "take", "broll", "aerial", "night", "morning",
    "evening", "sunrise", "party", "dinner", "lunch", "breakfast", "office", "desk", "chair", "table", "window",
    "door", "house", "apartment", "home", "garage", "car", "bike", "road", "highway", "airport", "plane", "hotel",
    "resort", "pool", "sea", "ocean", "wave", "sand", "rock", "cliff", "valley", "hill", "field", "farm", "barn",
    "horse", "dog", "cat", "bird", "fish", "flower", "tree", "leaf", "grass", "park", "playground", "church",
    "temple", "tower", "skyline", "rooftop", "balcony", "terrace", "cafe", "restaurant", "bar", "club", "stage",
    "crowd", "band", "guitar", "piano", "drums", "singer", "dancer", "actor", "model", "photo", "picture", "image",
    "video", "clip", "footage", "audio", "voice", "podcast", "episode", "chapter", "book", "novel", "essay",
    "thesis", "paper", "article", "journal", "diary", "memo", "agenda", "minutes", "summary", "plan", "strategy",
    "roadmap", "design", "sketch", "mockup", "wireframe", "prototype", "spec", "manual", "guide", "tutorial",
    "lesson", "course", "exam", "homework", "assignment", "grade", "certificate", "diploma", "passport", "visa",
    "ticket", "receipt", "statement", "tax", "return", "payroll", "salary", "expense", "quote", "estimate",
    "order", "shipment", "delivery", "inventory", "catalog", "price", "list", "sheet", "chart", "graph", "data",
    "results", "analysis", "survey", "feedback", "questionnaire", "form", "application", "resume", "reference",
    "portfolio", "showcase", "gallery", "exhibition", "launch", "campaign", "ad", "banner", "flyer", "newsletter",
    "email", "invitation", "card", "greeting", "christmas", "easter", "halloween", "thanksgiving", "anniversary",
    "graduation", "reunion", "picnic", "hike", "camping", "fishing", "skiing", "surfing", "diving", "sailing",
    "cycling", "running", "marathon", "football", "soccer", "tennis", "golf", "basketball", "match", "game",
    "tournament", "trophy", "medal", "team", "coach", "training", "workout", "yoga", "kids", "baby", "mom", "dad",
    "grandma", "grandpa", "uncle", "aunt", "cousin", "friends", "neighbours", "colleagues", "bride", "groom",
    "ceremony", "reception", "speech", "toast", "cake", "dance"};
// Only the first twenty words get a larger weight, so each of them is four times as likely as any
// later word. This gives common terms like beach many more matches than rare ones.
constexpr std::size_t commonWords = 20;
constexpr double commonWeight = 4;
// A file extension is stored without its dot, together with its relative draw weight.
struct Ext {
    const char* ext;
    int weight;
};
// The weights are relative: jpg at 30 out of a total of 95 comes up about once in three draws. xcf
// has weight 0, so the distribution never draws it. It appears only where next forces it, at every
// 5000th index, which gives 200 rows out of a million before duplicates are dropped.
const std::vector<Ext> exts{{"jpg", 30}, {"png", 8}, {"heic", 6}, {"cr3", 4}, {"mov", 8}, {"mp4", 8}, {"wav", 3},
                            {"mp3", 4}, {"pdf", 8}, {"docx", 5}, {"xlsx", 3}, {"txt", 4}, {"psd", 2}, {"zip", 2},
                            {"xcf", 0}};

// Holds the full path (folder, slash, name), the file name with its extension, and the extension
// without a dot.
struct Generated {
    std::string path, name, ext;
};

// Names produces realistic, repeatable file names from one seeded generator. The same seed gives
// the same sequence of names with the same standard library, and a kept catalogue relies on this.
class Names {
public:
    // Both discrete distributions are built once, here. After that, each draw costs only a step of
    // the generator.
    explicit Names(unsigned seed) : random_(seed) {
        std::vector<int> weights;
        for (const auto& e : exts) weights.push_back(e.weight);
        ext_ = std::discrete_distribution<std::size_t>(weights.begin(), weights.end());
        std::vector<double> wordWeights(words.size(), 1.0);
        std::fill_n(wordWeights.begin(), commonWords, commonWeight);
        word_ = std::discrete_distribution<std::size_t>(wordWeights.begin(), wordWeights.end());
    }
    // Builds a path such as "Photos/<year>/beach harbour/beach_final_v3.png". The top folder, a
    // year, and two weighted words make the folder, and the name takes one of four shapes. The
    // index i only decides whether the extension is forced to xcf.
    Generated next(int i) {
        const auto& top = topFolders[pick(topFolders.size())];
        // The year comes from twenty consecutive values. The fourth name shape reuses the same
        // year, so its name agrees with its folder.
        const int year = 2005 + int(pick(20));
        std::string folder = std::string(top) + "/" + std::to_string(year) + "/" + word() + " " + word();
        // Every index that is a multiple of 5000 gets xcf, which keeps the rare-extension case at
        // a known, small count.
        std::string ext = i % 5000 == 0 ? "xcf" : exts[ext_(random_)].ext;
        std::string name;
        switch (pick(4)) {
        // Camera-style names run from IMG_1000 to IMG_9999.
        case 0: name = "IMG_" + std::to_string(1000 + pick(9000)); break;
        // The trailing number runs from 0 to 99.
        case 1: name = word() + " " + word() + " " + std::to_string(pick(100)); break;
        // The version suffix runs from v1 to v9.
        case 2: name = word() + "_" + word() + "_v" + std::to_string(1 + pick(9)); break;
        default: name = word() + "-" + std::to_string(year) + "-" + word(); break;
        }
        // The dot goes in here, so the name and the path carry it while ext stays bare.
        name += "." + ext;
        return {folder + "/" + name, name, ext};
    }
    // Returns a uniform integer from 0 to n-1, so n must be at least one. A fresh distribution
    // object is built on each call, but the state lives in the shared generator.
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

private:
    // The word is copied into a std::string so that callers can concatenate it directly.
    std::string word() { return words[word_(random_)]; }
    std::mt19937_64 random_;
    std::discrete_distribution<std::size_t> ext_;
    std::discrete_distribution<std::size_t> word_;
};

// p50 and p95 are wall-clock milliseconds taken from the sorted round times. rounds is the number
// of timed rounds, which excludes the warm-up call.
struct Percentiles {
    double p50, p95;
    int rounds;
    // This process's processor time a round, over all its threads: a figure the machine's other load changes little.
    double cpu = 0;
};

// Runs body once untimed, then times each round until the round cap or the time limit is reached.
// The results are sorted and read at fixed indices. With 40 rounds, p50 is element 20 and p95 is
// element 38. With 5 rounds, p50 is element 2 and p95 is element 4, the slowest round.
Percentiles measure(const std::function<void()>& body) {
    body();  // warm the caches
    std::vector<double> ms;
    const auto began = SteadyClock::now();
    const auto longEnough = [&] {
        return int(ms.size()) >= minimumRounds &&
               std::chrono::duration<double>(SteadyClock::now() - began).count() > secondsPerCase;
    };
    // std::clock measures processor time for the whole process, so work done on other threads
    // during the rounds is included.
    const auto cpuStart = std::clock();
    // longEnough is false before the first round, so at least one round always runs and the
    // division below never divides by zero.
    for (int i = 0; i < rounds && !longEnough(); ++i) {
        const auto start = SteadyClock::now();
        body();
        ms.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
    }
    // Converts clock ticks to milliseconds, then divides by the number of timed rounds.
    const double cpu = 1000.0 * double(std::clock() - cpuStart) / CLOCKS_PER_SEC / double(ms.size());
    std::sort(ms.begin(), ms.end());
    // std::min keeps the p95 index in range. Without it, one round would give index 0, but
    // size*95/100 could reach the size itself for other counts.
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)], int(ms.size()), cpu};
}

void print(const char* label, Percentiles p, std::size_t hits) {
    // The label is padded to 34 columns so that the figures line up across cases.
    std::printf("%-34s p50 %8.2f ms   p95 %8.2f ms   (%zu results, %d rounds)\n", label, p.p50, p.p95, hits, p.rounds);
    // Each line is flushed at once, so progress shows during a set-up or run that takes minutes,
    // even when the output goes to a pipe.
    std::fflush(stdout);
}

// mkdtemp replaces the trailing XXXXXX in place and creates a new, empty directory. The array must
// be writable, which is why it is a char array and not a string literal.
std::filesystem::path makeTemp() {
    char pattern[] = "/tmp/pebblenook-search-bench-XXXXXX";
    return mkdtemp(pattern);
}

} // namespace

// Flags are read only from argv[1]. The catalogue is built or reused first, then the text cases,
// the vector cases, and plocate run in that order. Each part is skipped according to the flag
// given.
int main(int argc, char** argv) {
    // --vectors: only as many files as there are vectors, and only the vector scan measured.
    const bool vectorsOnly = argc > 1 && std::strcmp(argv[1], "--vectors") == 0;
    // --text: only the full-text searches and plocate.
    const bool textOnly = argc > 1 && std::strcmp(argv[1], "--text") == 0;
    // With --vectors, 100,000 * 100 / 30 gives 333,333 files. This is a far smaller catalogue that
    // still aims to hold enough image rows for the vectors.
    const int fileTotal = vectorsOnly ? vectorCount * 100 / 30 : fileCount;
    const char* kept = std::getenv("PEBBLENOOK_BENCH_ROOT");
    const bool keep = kept && *kept;
    // A kept root is split into "vectors" and "all", so the two catalogue sizes never overwrite
    // each other.
    const auto root = keep ? std::filesystem::path(kept) / (vectorsOnly ? "vectors" : "all") : makeTemp();
    // The "ready" marker is written only after set-up has fully finished. A run that was cut off
    // leaves no marker, so its directory is wiped and rebuilt here.
    const bool made = keep && std::filesystem::exists(root / "ready");
    if (keep && !made) {
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
    }
    // The catalogue lives in a subdirectory of root. paths.txt, plocate.db and the marker sit
    // beside it.
    auto catalog = std::make_shared<Catalog>(CatalogPaths(root / "catalog"));
    const auto setUpStart = SteadyClock::now();
    // The fixed seed makes the stored vectors and the query vector repeatable from run to run.
    std::mt19937 random(7);
    std::normal_distribution<float> normal;
    // Normal draws scaled to unit length give a direction spread evenly over the sphere. The dot
    // product of two such vectors is then their cosine similarity.
    const auto unitVector = [&] {
        std::vector<float> v(dims);
        float sum = 0;
        for (auto& x : v) {
            x = normal(random);
            sum += x * x;
        }
        for (auto& x : v) x /= std::sqrt(sum);
        return v;
    };
    if (!made) {
        // The set-up's writes go through a larger page cache than the catalogue's bound: with
        // it, each row's index entries are read from and written back to the file.
        const auto cacheSize = catalog->pool().write([](Connection& db) {
            const auto size = db.fetchScalar<std::int64_t>("PRAGMA cache_size").value_or(-2000);
            // In SQLite, a negative cache_size counts kibibytes, so this asks for about a gibibyte
            // of page cache.
            db.executeScript("PRAGMA cache_size = -1048576");
            return size;
        });
        // The same paths are also written as a plain list, which plocate-build reads later.
        std::ofstream plainList(root / "paths.txt");

        std::vector<std::int64_t> driveIds;
        // One transaction inserts all four drives. Their row ids are kept in the same order as
        // driveNames.
        catalog->pool().write([&](Connection& db) {
            for (const char* name : driveNames) {
                db.execute("INSERT INTO drives (fingerprint, name, first_seen, last_seen, is_mounted) VALUES ('fp', ?, 0, 0, ?)",
                           {name, driveIds.size() % 2 == 0});
                driveIds.push_back(db.lastInsertRowId());
            }
        });

        Names names(42);
        std::vector<std::int64_t> imageIds;
        // start advances in steps of 50,000. The inner loop clamps its end to fileTotal, so the
        // last batch can be short.
        for (int start = 0; start < fileTotal; start += rowsPerTransaction) {
            catalog->pool().write([&](Connection& db) {
                for (int i = start; i < std::min(fileTotal, start + rowsPerTransaction); ++i) {
                    const auto file = names.next(i);
                    // The drive is picked with the same i modulo four as the /media/ prefix
                    // written to the plain list. Both catalogues therefore see the same drive for
                    // each path.
                    const auto drive = driveIds[std::size_t(i) % driveIds.size()];
                    const auto kind = FileKind::of(file.ext);
                    // Modification times are drawn from a range of 600 million seconds above
                    // 1.2e9. The same value is used as the creation time.
                    const double modified = 1.2e9 + double(names.pick(600'000'000));
                    // A name drawn twice in one folder is kept once, as on a disk.
                    if (db.execute("INSERT OR IGNORE INTO files (drive_id, path, name, ext, size, modified, created, kind, is_dir) "
                                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0)",
                                   {drive, file.path, file.name, file.ext, std::int64_t(names.pick(50'000'000)), modified, modified,
                                std::string(kind.rawValue())}) == 0) {
                        // An ignored row has no new row id, so it gets no full-text row, no vector
                        // slot, and no line in the plain list.
                        continue;
                    }
                    const auto id = db.lastInsertRowId();
                    // The full-text row reuses the files id as its rowid, which is how the
                    // searcher's joins link the two tables. The content and tags columns stay
                    // empty.
                    db.execute("INSERT INTO fts (rowid, name, path, content, tags) VALUES (?, ?, ?, '', '')",
                               {id, file.name, file.path});
                    // Collection stops at vectorCount, so when there are more image rows, only the
                    // earliest ones get vectors.
                    if (kind == FileKind::image && imageIds.size() < std::size_t(vectorCount)) imageIds.push_back(id);
                    plainList << "/media/" << driveNames[std::size_t(i) % driveIds.size()] << "/" << file.path << "\n";
                }
            });
        }
        plainList.close();

        // Vectors are written in a separate pass, after every file exists. Each batch is again one
        // write transaction.
        for (std::size_t start = 0; start < imageIds.size(); start += rowsPerTransaction) {
            catalog->pool().write([&](Connection& db) {
                for (std::size_t i = start; i < std::min(imageIds.size(), start + rowsPerTransaction); ++i) {
                    const auto v = unitVector();
                    // The blob is the floats' raw bytes in host order, 4 bytes each. The table
                    // scan later rejects any blob that is not exactly dims times 4 bytes long.
                    Blob blob(v.size() * 4);
                    std::memcpy(blob.data(), v.data(), blob.size());
                    db.execute("INSERT INTO embeddings (file_id, vector, dims, model) VALUES (?, ?, ?, 'mobileclip-s0')",
                               {imageIds[i], std::move(blob), dims});
                }
            });
        }
        catalog->pool().write([&](Connection& db) {
            // ANALYZE collects table and index statistics for SQLite's query planner, so the
            // searches below are planned with the full catalogue in view.
            db.execute("ANALYZE");
            db.executeScript("PRAGMA cache_size = " + std::to_string(cacheSize));
        });
        // The marker is written last, only for a kept root. A temporary root is removed at exit
        // anyway.
        if (keep) std::ofstream(root / "ready") << "made\n";
    }
    // The row counts are read back, not taken from the loop. This means duplicates that were
    // dropped, and a catalogue that was reused, are both reported correctly.
    const auto [files, vectors] = catalog->pool().read([](Connection& db) {
        return std::pair(db.fetchScalar<std::int64_t>("SELECT count(*) FROM files").value_or(0),
                         db.fetchScalar<std::int64_t>("SELECT count(*) FROM embeddings").value_or(0));
    });
    std::printf("set-up: %lld files, %lld vectors in %.1f s%s\n", static_cast<long long>(files),
                static_cast<long long>(vectors), std::chrono::duration<double>(SteadyClock::now() - setUpStart).count(),
                made ? " (kept from an earlier run)" : "");

    // A single Searcher is shared by every case that follows, so its copies, once loaded, stay in
    // memory across cases.
    Searcher searcher(catalog);
    // --profile TEXT: only searches of TEXT for ten seconds, the token counts loaded first (for a profiler).
    if (argc > 2 && std::strcmp(argv[1], "--profile") == 0) {
        // A third argument "off": the token counts read from the catalogue.
        searcher.tokenCountCopy = !(argc > 3 && std::strcmp(argv[3], "off") == 0);
        // This first search starts the token-count load when the copy is enabled. The wait below
        // then makes sure that every timed search sees the loaded copy.
        searcher.search(argv[2]);
        searcher.waitForTokenCounts();
        const std::vector<std::string> terms{argv[2]};
        // Builds the same match expression the keyword leg uses for this one term, so runFTS can
        // be timed on its own.
        const auto match = Searcher::ftsExpression(terms, {}, true);
        std::size_t searches = 0;
        double leg = 0, whole = 0;
        const auto cpuStart = std::clock();
        const auto start = SteadyClock::now();
        // Each pass times runFTS and then a full search separately. leg and whole therefore never
        // overlap. The CPU figure covers both, divided by the number of passes.
        while (std::chrono::duration<double>(SteadyClock::now() - start).count() < secondsPerCase) {
            const auto began = SteadyClock::now();
            searcher.runFTS(match, {});
            const auto ranked = SteadyClock::now();
            searcher.search(argv[2]);
            leg += std::chrono::duration<double, std::milli>(ranked - began).count();
            whole += std::chrono::duration<double, std::milli>(SteadyClock::now() - ranked).count();
            ++searches;
        }
        std::printf("%zu searches of %s: keyword leg alone mean %.2f ms, whole search mean %.2f ms, "
                    "CPU per leg and search %.2f ms\n",
                    searches, argv[2], leg / double(searches), whole / double(searches),
                    1000.0 * double(std::clock() - cpuStart) / CLOCKS_PER_SEC / double(searches));
        return 0;
    }
    double oneTermP50 = 0;
    if (!vectorsOnly) {
        // These are raw FTS5 expressions. A quoted term followed by * is a prefix query, and the
        // last one is a phrase. The printed counts show how many rows each text case below has to
        // rank.
        for (const char* match : {"\"beach\"*", "\"beach\"* AND \"sunset\"*", "\"b\"*", "\"summer holiday\""}) {
            const auto count = catalog->pool().read(
                [&](Connection& db) { return db.fetchScalar<std::int64_t>("SELECT count(*) FROM fts WHERE fts MATCH ?", {match}); });
            std::printf("full-text rows matching %s: %lld\n", match, static_cast<long long>(count.value_or(0)));
        }

        const struct {
            const char* label;
            const char* text;
            // When a target is set, the copy run prints p95 divided by the target, so a value of 1
            // or less meets it.
            double targetP95;  // ms; 0 where no target is set
        } cases[] = {
            {"one common term (beach)", "beach", 20},
            {"two terms (beach sunset)", "beach sunset", 0},
            {"one-letter prefix (b)", "b", 60},
            {"phrase (\"summer holiday\")", "\"summer holiday\"", 0},
            {"rare extension (.xcf)", ".xcf", 0},
            {"drive and year (studio 2021)", "studio 2021", 0},
        };
        // First with every match's token count read from the catalogue (as before the copy), then from the copy.
        std::vector<Percentiles> before;
        // With the copy off, every search reads token counts from the catalogue. These results are
        // kept in before, by case index, for the ratios printed later.
        searcher.tokenCountCopy = false;
        std::printf("-- token counts read from the catalogue\n");
        for (const auto& c : cases) {
            std::size_t hits = 0;
            before.push_back(measure([&] { hits = searcher.search(c.text).size(); }));
            print(c.label, before.back(), hits);
        }
        searcher.tokenCountCopy = true;
        const auto firstStart = SteadyClock::now();
        // Timing starts before this first search, so loaded includes the search itself as well as
        // the background load that it starts.
        searcher.search("beach");
        const double firstSearch = std::chrono::duration<double, std::milli>(SteadyClock::now() - firstStart).count();
        searcher.waitForTokenCounts();
        const double loaded = std::chrono::duration<double, std::milli>(SteadyClock::now() - firstStart).count();
        std::printf("-- token counts from the copy in memory (first search, which starts its load: %.1f ms; "
                    "loaded %.1f ms after it began)\n", firstSearch, loaded);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const auto& c = cases[i];
            std::size_t hits = 0;
            const auto p = measure([&] { hits = searcher.search(c.text).size(); });
            // cases[0] is the single-term beach case, so its p50 is the figure compared with
            // plocate at the end.
            if (oneTermP50 == 0) oneTermP50 = p.p50;
            print(c.label, p, hits);
            // A ratio below 1 means the in-memory copy was faster than reading from the catalogue.
            std::printf("  copy / catalogue: p50 %.2f, p95 %.2f, processor time %.1f / %.1f ms a search", p.p50 / before[i].p50,
                        p.p95 / before[i].p95, p.cpu, before[i].cpu);
            if (c.targetP95 > 0) std::printf("; p95 / %.0f ms target: %.2f", c.targetP95, p.p95 / c.targetP95);
            std::printf("\n");
        }
        // A search right after the writer wrote 100 names anew: the changes are taken in first.
        {
            std::int64_t next = 1;
            double searchOnly = 0;
            int rounds = 0;
            const auto p = measure([&] {
                catalog->pool().write([&](Connection& db) {
                    // next moves by 9973 each time, and the modulo spreads the updates across the
                    // whole table. Starting from next=1, the first ids touched are 2 and 9975.
                    for (int i = 0; i < 100; ++i, next += 9973) {
                        const auto id = next % files + 1;
                        // Setting name to itself changes no text but still writes the row. This
                        // gives the searcher changes to take in before it answers.
                        db.execute("UPDATE fts SET name = name WHERE rowid = ?", {id});
                    }
                });
                const auto start = SteadyClock::now();
                searcher.search("beach");
                searchOnly += std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
                // rounds also counts measure's untimed warm-up call, which matches searchOnly,
                // since that total includes it as well.
                ++rounds;
            });
            std::printf("one common term (beach) after a write of 100 names: mean %.2f ms (write and search p50 %.2f ms)\n",
                        searchOnly / rounds, p.p50);
        }
        // The keyword leg against the single statement it replaced, which ranked and snippeted every match.
        for (const char* match : {"\"beach\"*", "\"b\"*"}) {
            // bm25 weights the four full-text columns 12, 4, 1 and 3. Snippets are taken from
            // columns 0, 2 and 3. The single statement ranks, joins and snippets every match
            // before LIMIT 200 applies.
            const std::string single = "SELECT f.id AS id, bm25(fts, 12.0, 4.0, 1.0, 3.0) AS rank,\n"
                                       "       snippet(fts, 0, char(1), '', '', 8) AS namesnip,\n"
                                       "       snippet(fts, 2, char(1), '', '\u2026', 10) AS snip,\n"
                                       "       snippet(fts, 3, char(1), '', '', 6) AS tagsnip\n"
                                       "FROM fts JOIN files f ON f.id = fts.rowid JOIN drives d ON d.id = f.drive_id\n"
                                       "WHERE fts MATCH ? \nORDER BY rank LIMIT 200";
            std::size_t rows = 0;
            const auto before = measure([&] {
                rows = catalog->pool().read([&](Connection& db) {
                    std::size_t n = 0;
                    // Rows are only counted, so the time covers running the statement and stepping
                    // through its results.
                    db.forEach(single, {match}, [&](const Row&) { ++n; });
                    return n;
                });
            });
            // rows is overwritten here, so the printed count is the number of rows runFTS
            // returned.
            const auto now = measure([&] { rows = searcher.runFTS(match, {}).size(); });
            std::printf("keyword leg %-10s single statement p50 %.2f p95 %.2f ms, now p50 %.2f p95 %.2f ms "
                        "(%zu rows): ratio now / single (p50) %.2f\n",
                        match, before.p50, before.p95, now.p50, now.p95, rows, now.p50 / before.p50);
        }

    }
    if (!textOnly) {
        const auto query = unitVector();
        std::size_t vectorHits = 0;
        // The first scan reads the table and starts the copy's load, which runs beside it.
        const auto firstStart = SteadyClock::now();
        // The threshold is 0.0, the same one the table peer below uses, so both keep the same set
        // of non-negative similarities.
        searcher.scan("mobileclip-s0", query, 0.0, {});
        const double firstScan = std::chrono::duration<double, std::milli>(SteadyClock::now() - firstStart).count();
        searcher.waitForVectorCopies();
        const double loaded = std::chrono::duration<double, std::milli>(SteadyClock::now() - firstStart).count();
        std::printf("vector scan, first (reads the table, starts the copy's load): %.1f ms\n", firstScan);
        std::printf("vector copy loaded %.1f ms after the first scan began\n", loaded);
        const auto vectorTimes = measure([&] { vectorHits = searcher.scan("mobileclip-s0", query, 0.0, {}).size(); });
        print("vector scan (100k x 512)", vectorTimes, vectorHits);
        // A ratio of 1 or less meets the 30 ms p95 target.
        std::printf("vector scan p95 / 30 ms target: %.2f\n", vectorTimes.p95 / 30);
        // A scan after each write of 100 vectors: the changes are taken in first.
        {
            // Updates cycle through the first 10,000 vector rows by file_id. With 100 per round,
            // the same rows come round again after 100 rounds.
            std::vector<std::int64_t> ids = catalog->pool().read([](Connection& db) {
                return db.fetchAll<std::int64_t>("SELECT file_id FROM embeddings ORDER BY file_id LIMIT 10000", {},
                                                 [](const Row& row) { return row.at<std::int64_t>(0); });
            });
            std::size_t next = 0;
            double scanOnly = 0;
            int rounds = 0;
            // The percentiles are not used. Only the mean time of the scan itself is printed, with
            // the write left out.
            measure([&] {
                catalog->pool().write([&](Connection& db) {
                    for (int i = 0; i < 100; ++i, ++next) {
                        const auto v = unitVector();
                        Blob blob(v.size() * 4);
                        std::memcpy(blob.data(), v.data(), blob.size());
                        db.execute("UPDATE embeddings SET vector = ? WHERE file_id = ?", {std::move(blob), ids[next % ids.size()]});
                    }
                });
                const auto start = SteadyClock::now();
                searcher.scan("mobileclip-s0", query, 0.0, {});
                scanOnly += std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
                ++rounds;
            });
            std::printf("vector scan after a write of 100 vectors: mean %.2f ms\n", scanOnly / rounds);
        }
        // The peer: the same scan reading every stored vector from the table (as it did before the copy).
        {
            std::size_t tableHits = 0;
            const auto tableTimes = measure([&] {
                std::vector<std::pair<double, std::int64_t>> hits;
                catalog->pool().read([&](Connection& db) {
                    db.forEach("SELECT file_id, vector FROM embeddings WHERE model = 'mobileclip-s0' AND dims = ?", {dims},
                               [&](const Row& row) {
                                   const auto bytes = row.at<BlobBytes>(1);
                                   // A blob of the wrong length is skipped, so dot never reads
                                   // past the row's bytes.
                                   if (bytes.size() != std::size_t(dims) * 4) return;
                                   const double similarity = StoredVectorDot::dot(bytes.data(), query.data(), std::size_t(dims));
                                   // The similarity is stored negated, so an ascending sort puts
                                   // the most similar rows first.
                                   if (similarity >= 0.0) hits.emplace_back(-similarity, row.at<std::int64_t>(0));
                               });
                });
                // Keeps at most the searcher's vectorCandidates rows, the same limit the scan
                // applies. Only the top part is sorted, which costs less than a full sort.
                const auto kept = std::min<std::size_t>(hits.size(), std::size_t(searcher.vectorCandidates));
                std::partial_sort(hits.begin(), hits.begin() + std::ptrdiff_t(kept), hits.end());
                tableHits = kept;
            });
            print("vector scan reading every row of the table", tableTimes, tableHits);
            std::printf("ratio vector scan / table scan: p50 %.3f, p95 %.3f\n", vectorTimes.p50 / tableTimes.p50,
                        vectorTimes.p95 / tableTimes.p95);
            // These ratios compare the first scan, and the time the copy took to load, against one
            // full read of the table.
            std::printf("ratio first scan / table scan (p50): %.2f; copy's load / table scan (p50): %.2f\n",
                        firstScan / tableTimes.p50, loaded / tableTimes.p50);
        }

        // The scan's arithmetic alone, over the same number of vectors held in memory, with
        // the kernel every processor runs and with the one chosen for this processor.
        {
            // 100,000 vectors of 512 floats take 204,800,000 bytes, laid out one after another.
            // The values are random normals, not unit vectors, because only the arithmetic is
            // timed here.
            std::vector<std::uint8_t> stored(std::size_t(vectorCount) * dims * 4);
            for (std::size_t i = 0; i < stored.size() / 4; ++i) {
                const float x = normal(random);
                std::memcpy(stored.data() + 4 * i, &x, 4);
            }
            const auto kernelTime = [&](StoredVectorDot::Kernel kernel) {
                // Writing the best value to a volatile keeps the compiler from dropping the loop
                // whose result would otherwise go unused.
                volatile float sink = 0;
                return measure([&] {
                    float best = -1;
                    for (int v = 0; v < vectorCount; ++v) {
                        best = std::max(best, StoredVectorDot::dot(stored.data() + std::size_t(v) * dims * 4, query.data(),
                                                                   dims, kernel));
                    }
                    sink = best;
                });
            };
            const auto portable = kernelTime(StoredVectorDot::Kernel::portable);
            // fastest() reports which kernel this processor gets. The second run times that kernel
            // on the same data.
            const auto fastest = kernelTime(StoredVectorDot::fastest());
            print("dot products, portable kernel", portable, vectorCount);
            // The label names avx2 only when that kernel was chosen. Otherwise it marks the
            // portable kernel as the chosen one.
            print(StoredVectorDot::fastest() == StoredVectorDot::Kernel::avx2 ? "dot products, avx2 kernel (chosen)"
                                                                            : "dot products, portable (chosen)",
                  fastest, vectorCount);
            std::printf("ratio chosen / portable kernel (p50): %.2f\n", fastest.p50 / portable.p50);
        }
    }

    if (!vectorsOnly) {
        const auto db = root / "plocate.db";
        // The paths are wrapped in single quotes for the shell, so a root containing spaces still
        // forms a single argument.
        const auto build = "plocate-build -p -l no '" + (root / "paths.txt").string() + "' '" + db.string() + "'";
        if (std::system(build.c_str()) == 0) {
            // plocate's -l 200 limits the output to 200 matches, like the searcher's cap. The
            // output is discarded, and each round includes starting the process.
            const auto run = "plocate -d '" + db.string() + "' -l 200 beach > /dev/null";
            int status = 0;
            const auto p = measure([&] { status = std::system(run.c_str()); });
            // status holds only the last round's exit value, which is used to decide between the
            // ratio and the failure line.
            if (status == 0) {
                print("plocate one term (beach, -l 200)", p, 200);
                // oneTermP50 stays 0 when the text cases were skipped. In that case, this ratio
                // prints as 0.
                std::printf("ratio searcher / plocate (p50): %.2f (target at most 0.5)\n", oneTermP50 / p.p50);
            } else {
                std::printf("plocate failed (status %d)\n", status);
            }
        } else {
            std::printf("plocate-build is missing or failed: no comparison\n");
        }

    }
    // Drops main's reference to the catalogue before its directory is removed.
    catalog.reset();
    // A kept root stays on disk, with its ready marker, for the next run.
    if (!keep) std::filesystem::remove_all(root);
    return 0;
}
