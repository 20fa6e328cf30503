// Known-item search on a real tree: the tree (/usr by default, or the one named by
// PEBBLENOOK_BENCH_TREE or --tree=PATH) is read into a fresh catalogue by the fast
// lane, then files picked at random are searched for by their whole name and by
// their name without its extension, as someone looking for one file types it.
// Prints p50 and p95 in milliseconds, how often the file came first or among the
// results, and the ratio to the 10 ms target.
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Drives/Indexer.hpp"
#include "PebblenookCore/Search/Searcher.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

using namespace pebblenook;
namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr int picks = 300;
constexpr double targetP95 = 10;

struct Picked {
    std::int64_t id;
    std::string name;
};

} // namespace

int main(int argc, char** argv) {
    fs::path tree = "/usr";
    if (const char* named = std::getenv("PEBBLENOOK_BENCH_TREE"); named && *named) tree = named;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--tree=", 7) == 0) tree = argv[i] + 7;
    }
    char pattern[] = "/tmp/pebblenook-known-item-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    {
        auto catalog = std::make_shared<Catalog>(CatalogPaths(root / "catalog"));
        const auto drive = catalog->pool().write([&](Connection& db) {
            db.execute("INSERT INTO drives (fingerprint, name, first_seen, last_seen, is_mounted, mount_path, folder_path) "
                       "VALUES ('fp', 'Tree', 0, 0, 1, ?, ?)",
                       {tree.string(), tree.string()});
            return db.lastInsertRowId();
        });
        const auto walkStart = SteadyClock::now();
        Indexer(catalog).fastLane(drive, tree);
        const double walkSeconds = std::chrono::duration<double>(SteadyClock::now() - walkStart).count();

        std::vector<Picked> files = catalog->pool().read([](Connection& db) {
            return db.fetchAll<Picked>("SELECT id, name FROM files WHERE is_dir = 0", {}, [](const Row& row) {
                return Picked{row.at<std::int64_t>(0), row.at<std::string>(1)};
            });
        });
        std::printf("tree %s: %zu files read in %.1f s\n", tree.c_str(), files.size(), walkSeconds);
        if (files.empty()) return 1;
        std::mt19937 random(5);
        std::shuffle(files.begin(), files.end(), random);
        files.resize(std::min<std::size_t>(files.size(), picks));

        Searcher searcher(catalog);
        searcher.search("warm");  // the copies kept in memory are made on first use
        for (const bool whole : {true, false}) {
            std::vector<double> ms;
            int first = 0, found = 0;
            for (const auto& file : files) {
                std::string text = file.name;
                if (const auto dot = text.rfind('.'); !whole && dot != std::string::npos && dot > 0) text.resize(dot);
                const auto start = SteadyClock::now();
                const auto results = searcher.search(text);
                ms.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
                const auto at = std::find_if(results.begin(), results.end(), [&](const auto& r) { return r.id() == file.id; });
                first += at == results.begin() && !results.empty();
                found += at != results.end();
            }
            std::sort(ms.begin(), ms.end());
            const double p50 = ms[ms.size() / 2], p95 = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
            std::printf("known item by %-22s p50 %7.2f ms   p95 %7.2f ms   (%zu files; first %d, among the results %d)\n",
                        whole ? "its whole name" : "its name without ext.", p50, p95, files.size(), first, found);
            std::printf("  p95 / %.0f ms target: %.2f\n", targetP95, p95 / targetP95);
        }
    }
    fs::remove_all(root);
    return 0;
}
