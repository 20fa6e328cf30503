// Known-item search on a real tree: the tree (/usr by default, or the one named by
// PEBBLENOOK_BENCH_TREE or --tree=PATH) is read into a fresh catalogue by the fast
// lane, then files picked at random are searched for as someone looking for one
// file types it: by its whole name, by its name without its extension, by the
// longest word of its name, and by two words of its path (one of its folder's name,
// one of its own). Prints p50 and p95 in milliseconds, how often the file came
// first or among the results, the ratio to the 10 ms target, and the slowest queries.
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Drives/Indexer.hpp"
#include "PebblenookCore/Search/Searcher.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace pebblenook;
namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr int picks = 300;
constexpr double targetP95 = 10;
constexpr std::size_t slowestShown = 5;

struct Picked {
    std::int64_t id;
    std::string name;
    std::string path;
};

std::vector<std::string> wordsOf(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            word += c;
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

std::string longestWord(std::string_view text) {
    std::string best;
    for (auto& word : wordsOf(text)) {
        if (word.size() > best.size()) best = std::move(word);
    }
    return best;
}

enum class Typed { wholeName, nameWithoutExt, wordOfName, twoWordsOfPath };

// What someone remembering `file` types; empty when the file gives no such query.
std::string queryFor(const Picked& file, Typed typed) {
    switch (typed) {
    case Typed::wholeName:
        return file.name;
    case Typed::nameWithoutExt: {
        const auto dot = file.name.rfind('.');
        return dot != std::string::npos && dot > 0 ? file.name.substr(0, dot) : file.name;
    }
    case Typed::wordOfName:
        return longestWord(file.name);
    case Typed::twoWordsOfPath: {
        const auto folder = fs::path(file.path).parent_path().filename().string();
        const auto first = longestWord(folder), second = longestWord(file.name);
        return first.empty() || second.empty() ? "" : first + " " + second;
    }
    }
    return "";
}

const char* describe(Typed typed) {
    switch (typed) {
    case Typed::wholeName:
        return "its whole name";
    case Typed::nameWithoutExt:
        return "its name without ext.";
    case Typed::wordOfName:
        return "a word of its name";
    case Typed::twoWordsOfPath:
        return "two words of its path";
    }
    return "";
}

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
            return db.fetchAll<Picked>("SELECT id, name, path FROM files WHERE is_dir = 0 ORDER BY path", {}, [](const Row& row) {
                return Picked{row.at<std::int64_t>(0), row.at<std::string>(1), row.at<std::string>(2)};
            });
        });
        std::printf("tree %s: %zu files read in %.1f s\n", tree.c_str(), files.size(), walkSeconds);
        if (files.empty()) return 1;
        // Picked in path order, so that every run of one tree searches for the same files.
        std::mt19937 random(5);
        std::shuffle(files.begin(), files.end(), random);
        files.resize(std::min<std::size_t>(files.size(), picks));

        Searcher searcher(catalog);
        searcher.search("warm");  // the copies kept in memory are made on first use
        for (const auto typed : {Typed::wholeName, Typed::nameWithoutExt, Typed::wordOfName, Typed::twoWordsOfPath}) {
            struct Timed {
                double ms;
                std::string text;
                std::size_t results;
            };
            std::vector<Timed> timed;
            int first = 0, found = 0;
            for (const auto& file : files) {
                const auto text = queryFor(file, typed);
                if (text.empty()) continue;
                const auto start = SteadyClock::now();
                const auto results = searcher.search(text);
                timed.push_back({std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count(), text,
                                 results.size()});
                const auto at = std::find_if(results.begin(), results.end(), [&](const auto& r) { return r.id() == file.id; });
                first += at == results.begin() && !results.empty();
                found += at != results.end();
            }
            if (timed.empty()) continue;
            std::sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) { return a.ms < b.ms; });
            const double p50 = timed[timed.size() / 2].ms;
            const double p95 = timed[std::min(timed.size() - 1, timed.size() * 95 / 100)].ms;
            std::printf("known item by %-22s p50 %7.2f ms   p95 %7.2f ms   (%zu queries; first %d, among the results %d)\n",
                        describe(typed), p50, p95, timed.size(), first, found);
            std::printf("  p95 / %.0f ms target: %.2f\n", targetP95, p95 / targetP95);
            std::printf("  slowest:");
            for (std::size_t i = timed.size(); i-- > 0 && i + slowestShown >= timed.size();) {
                std::printf(" \"%s\" %.1f ms (%zu);", timed[i].text.c_str(), timed[i].ms, timed[i].results);
            }
            std::printf("\n");
        }
    }
    fs::remove_all(root);
    return 0;
}
