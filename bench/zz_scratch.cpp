/*
 * Times argv[3] runs of the query argv[2] on the catalogue at argv[1], using search, or runFTS
 * when argv[4] is "fts". It prints the last run's hit count with the median, 95th-percentile and
 * fastest times.
 */
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Search/Searcher.hpp"
#include <chrono>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <vector>
using namespace pebblenook;
int main(int argc, char** argv) {
    auto catalog = std::make_shared<Catalog>(CatalogPaths(argv[1]));
    Searcher searcher(catalog);
    const int n = std::atoi(argv[3]);
    const bool fts = argc > 4 && std::strcmp(argv[4], "fts") == 0;
    std::vector<double> ms;
    std::size_t hits = 0;
    for (int i = 0; i < n; ++i) {
        auto t = std::chrono::steady_clock::now();
        hits = fts ? searcher.runFTS(argv[2], {}).size() : searcher.search(argv[2]).size();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
    }
    std::sort(ms.begin(), ms.end());
    // With 20 runs, p95 is ms[19].
    std::printf("%zu hits p50 %.2f p95 %.2f min %.2f\n", hits, ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms[0]);
}
