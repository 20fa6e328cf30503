#include "PebblenookCore/Catalog/BackgroundCheckpoints.hpp"
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace pebblenook;

namespace {

constexpr std::uintmax_t pageSize = 4096;
constexpr std::uintmax_t frameBytes = pageSize + 24;

// A catalogue of its own with a table to fill, page by page.
struct Filled {
    test::TempDirectory directory{"pebblenook-checkpoints"};
    Catalog catalog{CatalogPaths(directory.path())};

    Filled() {
        catalog.pool().write([](Connection& db) {
            EXPECT_EQ(db.fetchScalar<std::int64_t>("PRAGMA page_size"), std::int64_t(pageSize));
            db.execute("CREATE TABLE filler (b BLOB)");
        });
    }
    // One transaction that writes about `pages` pages; `replacing` the rows before, so that
    // the database does not grow with the log's traffic.
    void commit(int pages, bool replacing = false) {
        catalog.pool().write([&](Connection& db) {
            if (replacing) db.execute("DELETE FROM filler");
            db.execute("INSERT INTO filler (b) VALUES (randomblob(?))", {std::int64_t(pages) * 4000});
        });
    }
    std::uintmax_t bytes(const char* suffix = "") {
        std::error_code ignored;
        const auto size = std::filesystem::file_size(catalog.pool().path().string() + suffix, ignored);
        return size == std::uintmax_t(-1) ? 0 : size;
    }
};

TEST(BackgroundCheckpoints, ItsThreadCopiesTheLogIntoTheDatabaseAfterACheckpointsWorthOfPages) {
    Filled filled;
    const BackgroundCheckpoints checkpoints(filled.catalog.pool());
    const auto before = filled.bytes();
    const int pages = BackgroundCheckpoints::pagesPerCheckpoint * 3 / 2;
    filled.commit(pages);
    // The copy runs beside the writer: wait for it, as long as a loaded machine may need.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (filled.bytes() < before + pages * pageSize && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(filled.bytes(), before + pages * pageSize);
}

TEST(BackgroundCheckpoints, TheLogStaysBoundedThroughCommitAfterCommitAndLosesNothing) {
    Filled filled;
    constexpr int commits = 16;
    {
        const BackgroundCheckpoints checkpoints(filled.catalog.pool());
        for (int i = 0; i < commits; ++i) filled.commit(BackgroundCheckpoints::pagesPerCheckpoint, true);
        // All of it went through the log; without starting again, the log would hold it all.
        EXPECT_LE(filled.bytes("-wal"),
                  std::uintmax_t(BackgroundCheckpoints::logsPerRestart + 2) * BackgroundCheckpoints::pagesPerCheckpoint *
                      frameBytes);
    }
    filled.catalog.pool().read([&](Connection& db) {
        EXPECT_EQ(db.fetchScalar<std::string>("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(db.fetchScalar<std::int64_t>("SELECT count(*) FROM filler WHERE length(b) = ?",
                                                {std::int64_t(BackgroundCheckpoints::pagesPerCheckpoint) * 4000}),
                  1);
    });
}

TEST(BackgroundCheckpoints, TheWriterCheckpointsItselfAgainAfterwardsEvenAfterTwoAtOnce) {
    Filled filled;
    {
        const BackgroundCheckpoints walk(filled.catalog.pool());
        { const BackgroundCheckpoints another(filled.catalog.pool()); }
        filled.commit(10);
    }
    filled.catalog.pool().writeWithoutTransaction([](Connection& db) {
        EXPECT_EQ(db.fetchScalar<std::int64_t>("PRAGMA wal_autocheckpoint"), BackgroundCheckpoints::pagesPerCheckpoint);
    });
    // The writer's own checkpoint runs in its commit: the pages are in the database when it returns.
    const auto before = filled.bytes();
    const int pages = BackgroundCheckpoints::pagesPerCheckpoint * 3 / 2;
    filled.commit(pages);
    EXPECT_GE(filled.bytes(), before + pages * pageSize);
}

} // namespace
