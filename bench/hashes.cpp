// Speed of the duplicate check. The hash pass over a real tree of 6,000 files
// (PEBBLENOOK_BENCH_HASH_FILES for another count) beside jdupes -r on the same tree,
// and the duplicate and backup-coverage queries on a catalogue of 1,000,000 rows.
// jdupes reads every copy whole, over a minute for 20,000 files on a quiet machine
// and four on a busy one, so the default tree is smaller: the ratio holds per file.
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Catalog/DuplicatePolicy.hpp"
#include "PebblenookCore/Platform/ChildProcess.hpp"
#include "PebblenookCore/Platform/EnvironmentInteger.hpp"
#include "PebblenookCore/Work/HashWorker.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace pebblenook;

namespace {

constexpr std::int64_t KiB = 1024;
constexpr std::int64_t MiB = 1024 * KiB;

std::filesystem::path freshFolder(const char* prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    return mkdtemp(pattern.data());
}

// Bytes handed to read calls by this process and its waited-for children.
std::int64_t bytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::int64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    return 0;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::int64_t logUniform(std::mt19937_64& random, std::int64_t low, std::int64_t high) {
    std::uniform_real_distribution<double> exponent(std::log(double(low)), std::log(double(high)));
    return std::int64_t(std::exp(exponent(random)));
}

// Sizes 256 KiB to 50 MiB in pairs of equal size, half of them true copies. The
// files are sparse: 4 KiB of random bytes at the start, the middle and the end.
// Made for the one run and deleted after it, so that its pages do not crowd out the
// catalogue of the query benchmarks.
class HashTree {
public:
    std::filesystem::path tree;
    std::shared_ptr<Catalog> catalog;
    int files = 0;
    std::int64_t logicalBytes = 0;

    HashTree() : root_(freshFolder("pebblenook-bench-hashes-")) {
        tree = root_ / "tree";
        files = int(platform::positiveIntegerFromEnvironment("PEBBLENOOK_BENCH_HASH_FILES").value_or(6000)) / 2 * 2;
        catalog = std::make_shared<Catalog>(CatalogPaths(root_ / "catalog"));
        const auto drive = catalog->pool().write([&](Connection& db) {
            db.execute("INSERT INTO drives (fingerprint, name, first_seen, last_seen, is_mounted, mount_path, folder_path) "
                       "VALUES ('fp', 'Tree', 0, 0, 1, ?, ?)",
                       {tree.string(), tree.string()});
            return db.lastInsertRowId();
        });
        std::mt19937_64 random(16);
        std::vector<char> block(4096);
        catalog->pool().write([&](Connection& db) {
            for (int i = 0; i < files; i += 2) {
                const auto size = logUniform(random, DuplicatePolicy::minimumSize, 50 * MiB);
                const bool copies = i % 4 == 0;
                for (int k = 0; k < 2; ++k) {
                    const auto relative = "folder" + std::to_string(i / 500) + "/file" + std::to_string(i + k) + ".mov";
                    std::filesystem::create_directories((tree / relative).parent_path());
                    if (k == 0 || !copies) {
                        for (auto& byte : block) byte = char(random());
                    }
                    const int fd = ::open((tree / relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                    if (fd < 0 || ::ftruncate(fd, size) != 0) std::abort();
                    for (const std::int64_t at : {std::int64_t(0), size / 2, size - 4096}) {
                        if (::pwrite(fd, block.data(), block.size(), at) != ssize_t(block.size())) std::abort();
                    }
                    ::close(fd);
                    db.execute("INSERT INTO files (drive_id, path, name, ext, size, modified, created, kind, is_dir) "
                               "VALUES (?, ?, ?, 'mov', ?, 0, 0, 'video', 0)",
                               {drive, relative, relative.substr(relative.rfind('/') + 1), size});
                    logicalBytes += size;
                }
            }
        });
    }
    ~HashTree() {
        catalog.reset();
        std::filesystem::remove_all(root_);
    }
    HashTree(const HashTree&) = delete;
    HashTree& operator=(const HashTree&) = delete;

private:
    std::filesystem::path root_;
};

void BM_HashPassBesideJdupes(benchmark::State& state) {
    const HashTree tree;
    Diagnostics diagnostics;
    for (auto _ : state) {
        tree.catalog->pool().write([](Connection& db) { db.execute("UPDATE files SET hash = NULL"); });
        HashWorker worker(tree.catalog, diagnostics);
        const auto readBefore = bytesRead();
        const auto started = std::chrono::steady_clock::now();
        int hashed = 0;
        for (int done; (done = worker.runBatch(16, {})) > 0;) hashed += done;
        const double ours = secondsSince(started);
        const auto ourBytes = bytesRead() - readBefore;
        state.SetIterationTime(ours);

        const auto jdupesBefore = bytesRead();
        const auto jdupesStarted = std::chrono::steady_clock::now();
        const auto jdupes = platform::ChildProcess::run("/usr/bin/jdupes", {"-r", "-q", tree.tree.string()},
                                                        std::chrono::hours(2));
        const double theirs = secondsSince(jdupesStarted);
        const auto theirBytes = bytesRead() - jdupesBefore;
        if (!jdupes || jdupes->exitStatus != 0) state.SkipWithError("jdupes did not run");

        state.counters["files"] = hashed;
        state.counters["files_per_s"] = hashed / ours;
        state.counters["KiB_read_per_file"] = double(ourBytes) / KiB / tree.files;
        state.counters["jdupes_s"] = theirs;
        state.counters["jdupes_MiB_read_per_file"] = double(theirBytes) / MiB / tree.files;
        state.counters["jdupes_over_ours"] = theirs / ours;
        std::cerr << tree.files << " files, " << tree.logicalBytes / MiB << " MiB: hash pass " << ours << " s ("
                  << hashed / ours << " files/s, " << double(ourBytes) / KiB / tree.files << " KiB read a file), jdupes "
                  << theirs << " s (" << double(theirBytes) / MiB / tree.files << " MiB a file); jdupes / ours = "
                  << theirs / ours << "\n";
    }
}
BENCHMARK(BM_HashPassBesideJdupes)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// 1,000,000 rows on four drives: 700,000 files of their own on drives 1 and 3
// (40 % under the size minimum), 150,000 copies of drive 1 on drive 2, 100,000 of
// drive 3 on drive 4 and 50,000 extra copies beside their originals. Files that
// share a size carry a fingerprint, but for 2 % still waiting.
class QueryCatalog {
public:
    static QueryCatalog& shared() {
        static QueryCatalog instance;
        return instance;
    }

    Catalog& catalog() { return *catalog_; }

private:
    struct Content {
        std::int64_t size;
        std::int64_t id;
    };

    QueryCatalog() : root_(freshFolder("pebblenook-bench-duplicates-")) {
        catalog_ = std::make_unique<Catalog>(CatalogPaths(root_));
        const auto started = std::chrono::steady_clock::now();
        std::mt19937_64 random(112);
        std::vector<Content> own[2];
        for (int i = 0; i < 700'000; ++i) {
            const bool small = random() % 10 < 4;
            const auto size = small ? logUniform(random, KiB, DuplicatePolicy::minimumSize - 1)
                                    : logUniform(random, DuplicatePolicy::minimumSize, 4096 * MiB);
            own[i % 2].push_back({size, i});
        }
        std::vector<std::vector<Content>> drives{own[0], {}, own[1], {}};
        for (int i = 0; i < 150'000; ++i) drives[1].push_back(own[0][random() % own[0].size()]);
        for (int i = 0; i < 100'000; ++i) drives[3].push_back(own[1][random() % own[1].size()]);
        for (int i = 0; i < 50'000; ++i) {
            const int d = i % 2 == 0 ? 0 : 2;
            drives[std::size_t(d)].push_back(drives[std::size_t(d)][random() % 350'000]);
        }
        std::map<std::int64_t, int> sizeCount;
        for (const auto& files : drives) {
            for (const auto& file : files) ++sizeCount[file.size];
        }

        // The indexes are built once after the load rather than kept up to date row by row,
        // but for the size index: the duplicate counts' insert trigger looks up each new
        // row's size in it, and without it reads the whole table for every row.
        std::vector<std::string> indexes, names;
        catalog_->pool().write([&](Connection& db) {
            db.forEach("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'files' AND sql IS NOT NULL "
                       "AND name <> 'files_size_hash'",
                       {}, [&](const Row& row) {
                           names.push_back(row.at<std::string>(0));
                           indexes.push_back(row.at<std::string>(1));
                       });
            for (const auto& name : names) db.execute("DROP INDEX " + name);
        });
        catalog_->pool().write([&](Connection& db) {
            for (std::size_t d = 0; d < drives.size(); ++d) {
                db.execute("INSERT INTO drives (id, fingerprint, name, first_seen, last_seen) VALUES (?, 'fp', ?, 0, 0)",
                           {std::int64_t(d + 1), "Drive " + std::to_string(d + 1)});
                for (std::size_t i = 0; i < drives[d].size(); ++i) {
                    const auto& file = drives[d][i];
                    const bool hashed = file.size >= DuplicatePolicy::minimumSize && sizeCount[file.size] > 1 &&
                                        random() % 50 != 0;
                    const auto name = "file" + std::to_string(i) + ".mov";
                    db.execute("INSERT INTO files (drive_id, path, name, ext, size, modified, created, kind, is_dir, hash) "
                               "VALUES (?, ?, ?, 'mov', ?, 0, 0, 'video', 0, ?)",
                               {std::int64_t(d + 1), "folder" + std::to_string(i / 1000) + "/" + name, name, file.size,
                                hashed ? DatabaseValue(fingerprint(file.id)) : DatabaseValue()});
                }
            }
        });
        catalog_->pool().write([&](Connection& db) {
            for (const auto& sql : indexes) db.execute(sql);
        });
        std::cerr << "built 1000000 file rows in " << secondsSince(started) << " s\n";
    }
    ~QueryCatalog() {
        catalog_.reset();
        std::filesystem::remove_all(root_);
    }

    static std::string fingerprint(std::int64_t content) {
        char text[33];
        std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(content * 2654435761u),
                      static_cast<unsigned long long>(content));
        return text;
    }

    std::filesystem::path root_;
    std::unique_ptr<Catalog> catalog_;
};

void BM_DuplicateSummary(benchmark::State& state) {
    auto& catalog = QueryCatalog::shared().catalog();
    DuplicateSummary summary;
    for (auto _ : state) summary = catalog.duplicateSummary();
    state.counters["sets"] = double(summary.sets);
    state.counters["pending"] = double(summary.pendingHashes);
}
BENCHMARK(BM_DuplicateSummary)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_DuplicateSets300(benchmark::State& state) {
    auto& catalog = QueryCatalog::shared().catalog();
    std::size_t copies = 0;
    for (auto _ : state) {
        copies = 0;
        for (const auto& set : catalog.duplicateSets(300, DuplicateScope::all, false, std::nullopt)) {
            copies += set.copies.size();
        }
    }
    state.counters["copies"] = double(copies);
}
BENCHMARK(BM_DuplicateSets300)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// What the duplicates page asks for when it opens; the target is 500 ms.
void BM_SummaryAnd300Sets(benchmark::State& state) {
    auto& catalog = QueryCatalog::shared().catalog();
    for (auto _ : state) {
        benchmark::DoNotOptimize(catalog.duplicateSummary());
        benchmark::DoNotOptimize(catalog.duplicateSets(300, DuplicateScope::all, false, std::nullopt));
    }
    state.counters["target_ms"] = 500;
}
BENCHMARK(BM_SummaryAnd300Sets)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_BackupCoverage(benchmark::State& state) {
    auto& catalog = QueryCatalog::shared().catalog();
    BackupCoverage coverage;
    for (auto _ : state) coverage = catalog.backupCoverage(1);
    state.counters["fraction"] = coverage.fraction();
}
BENCHMARK(BM_BackupCoverage)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

BENCHMARK_MAIN();
