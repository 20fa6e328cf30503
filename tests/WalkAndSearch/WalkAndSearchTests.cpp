// This suite's program does only what a program that walks drives and searches them
// does, so that what it loads is what such a program loads: no test that reads media
// belongs here.
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Drives/Indexer.hpp"
#include "PebblenookCore/Search/Searcher.hpp"

#include "Support/TempDirectory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <link.h>

#include <string>
#include <vector>

namespace pebblenook::test {
namespace {

std::vector<std::string> loadedLibraries() {
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* found) {
            if (info->dlpi_name && *info->dlpi_name) static_cast<std::vector<std::string>*>(found)->push_back(info->dlpi_name);
            return 0;
        },
        &names);
    return names;
}

// The image, video, document, metadata, text-recognition and model libraries are loaded
// only by programs that run the passes that need them.
TEST(WalkAndSearch, AProgramThatWalksAndSearchesLoadsNoMediaLibrary) {
    TempDirectory dir("pebblenook-walk-and-search");
    const auto tree = dir.path() / "drive";
    for (const char* name : {"holiday/beach.jpg", "holiday/harbour.mov", "notes/budget.pdf"}) dir.write("drive/" + std::string(name), "x");
    auto catalog = std::make_shared<Catalog>(CatalogPaths(dir.path() / "root"));
    const auto drive = catalog->pool().write([&](Connection& db) {
        db.execute("INSERT INTO drives (fingerprint, name, first_seen, last_seen, is_mounted, mount_path, folder_path) "
                   "VALUES ('fp', 'Disk', 0, 0, 1, ?, ?)",
                   {tree.string(), tree.string()});
        return db.lastInsertRowId();
    });
    Indexer(catalog).fastLane(drive, tree);
    Searcher searcher(catalog);
    ASSERT_EQ(searcher.search("harbour").size(), 1u);

    const std::vector<std::string> media{"libvips", "libavcodec", "libavformat", "libswscale", "libpoppler",
                                         "libexiv2", "libtesseract", "liblept", "libopencv", "libwhisper"};
    for (const auto& library : loadedLibraries()) {
        for (const auto& name : media) EXPECT_EQ(library.find("/" + name), std::string::npos) << library;
    }
}

} // namespace
} // namespace pebblenook::test
