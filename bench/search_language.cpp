// Cost of the search language on every pause in typing (parse, expression and
// filter SQL) and of the folder filter's lower() scan over a large catalogue.
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Search/QueryParser.hpp"
#include "PebblenookCore/Search/Searcher.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

using namespace pebblenook;

namespace {

std::vector<Drive> manyDrives() {
    std::vector<Drive> drives(20);
    for (std::size_t i = 0; i < drives.size(); ++i) {
        drives[i].id = std::int64_t(i + 1);
        drives[i].name = i == 7 ? "Samsung T7" : "Archive Disk " + std::to_string(i);
    }
    return drives;
}

std::vector<NamedPerson> manyPeople() {
    std::vector<NamedPerson> people;
    for (int i = 0; i < 50; ++i) people.push_back({i + 1, i == 3 ? "Anna Berg" : "Person " + std::to_string(i)});
    return people;
}

MediaVocabulary manyCameras() {
    std::vector<std::string> models;
    for (int i = 0; i < 300; ++i) models.push_back("ILCE-" + std::to_string(i) + "M" + std::to_string(i % 5));
    models.push_back("EOS R5 C");
    return MediaVocabulary({"Sony", "Canon", "FUJIFILM", "Panasonic"}, models);
}

void BM_ParseAndBuildSQL(benchmark::State& state) {
    const auto drives = manyDrives();
    const auto people = manyPeople();
    const auto media = manyCameras();
    for (auto _ : state) {
        const auto query = QueryParser::parse("samsung t7 4k anna 2023 sunset beach .mov in:projects \"old town\"",
                                              drives, &media, people);
        benchmark::DoNotOptimize(Searcher::ftsExpression(query.terms, query.phrases, false));
        benchmark::DoNotOptimize(Searcher::filterSQL(query.filters));
    }
}
BENCHMARK(BM_ParseAndBuildSQL);

void BM_BuildVocabulary(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(manyCameras());
}
BENCHMARK(BM_BuildVocabulary);

struct FolderCatalog {
    std::filesystem::path root;
    std::unique_ptr<Catalog> catalog;

    // 100,000 files, a tenth of them under folders with capitals beyond ASCII.
    FolderCatalog() {
        char pattern[] = "/tmp/pebblenook-bench-XXXXXX";
        root = mkdtemp(pattern);
        catalog = std::make_unique<Catalog>(CatalogPaths(root));
        catalog->pool().write([](Connection& db) {
            db.execute("INSERT INTO drives (fingerprint, name, first_seen, last_seen) VALUES ('fp', 'Bench', 0, 0)");
            const auto drive = db.lastInsertRowId();
            for (int i = 0; i < 100'000; ++i) {
                const std::string folder = i % 10 == 0 ? "Übersicht/Ärger " : "Projects/Client ";
                const auto path = folder + std::to_string(i % 97) + "/IMG_" + std::to_string(i) + ".JPG";
                db.execute("INSERT INTO files (drive_id, path, name, ext, size, modified, created, kind) "
                           "VALUES (?, ?, ?, 'jpg', 1, 0, 0, 'image')",
                           {drive, path, "IMG_" + std::to_string(i) + ".JPG"});
            }
        });
    }
    ~FolderCatalog() {
        catalog.reset();
        std::filesystem::remove_all(root);
    }
};

void BM_FolderFilterScan(benchmark::State& state) {
    static FolderCatalog bench;
    SearchFilters filters;
    filters.folderPrefix = state.range(0) ? "ärger" : "client";
    const auto sql = Searcher::filterSQL(filters);
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench.catalog->pool().read([&](Connection& db) {
            return db.fetchScalar<std::int64_t>(
                "SELECT count(*) FROM files f JOIN drives d ON d.id = f.drive_id WHERE 1" + sql.sql, sql.arguments);
        }));
    }
    state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(BM_FolderFilterScan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
