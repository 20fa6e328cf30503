#include "PebblenookCore/Catalog/BackgroundCheckpoints.hpp"
#include "PebblenookCore/Catalog/DeferredFileIndexes.hpp"
#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Catalog/FirstWalkHold.hpp"
#include "PebblenookCore/Catalog/FullTextMerging.hpp"
#include "Support/CatalogFixture.hpp"
#include "Support/HeldIndexBuild.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pebblenook::test {
namespace {

// A catalogue as a first walk killed part-way leaves it: the folder index of files left
// out and noted, and the full-text merging held back over a segment a batch.
class UnfinishedWalk : public CatalogFixture {
protected:
    void SetUp() override {
        FullTextMerging::pause(catalog->pool());
        ASSERT_TRUE(DeferredFileIndexes::defer(catalog->pool()));
        const auto drive = addDrive("Archive");
        for (int batch = 0; batch < 12; ++batch) addFile(drive, "f/shot" + std::to_string(batch) + ".jpg");
    }
    bool folderIndex() {
        return count("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'files_folder_order'") == 1;
    }
    std::int64_t noted() { return count("SELECT count(*) FROM deferred_indexes"); }
    bool paused() { return catalog->pool().read([](Connection& db) { return FullTextMerging::paused(db); }); }
    std::int64_t segments() { return count("SELECT count(DISTINCT segid) FROM fts_idx"); }
    bool leftAsItWas() { return !folderIndex() && noted() > 0 && paused() && segments() == 12; }
    bool allDone() { return folderIndex() && noted() == 0 && !paused() && segments() == 1; }
};

TEST_F(UnfinishedWalk, TheCatchUpBuildsAndMergesWhatWasLeft) {
    // The build's own settings of the writer go with it: its checkpoints, memory and temporary store.
    const auto writer = [&] {
        return catalog->pool().write([&](Connection& db) {
            std::vector<std::optional<std::int64_t>> values;
            for (const char* pragma : {"PRAGMA wal_autocheckpoint", "PRAGMA cache_size", "PRAGMA temp_store"}) {
                values.push_back(db.fetchScalar<std::int64_t>(pragma));
            }
            return values;
        });
    };
    const auto settings = writer();
    ASSERT_TRUE(leftAsItWas());
    EXPECT_TRUE(catalog->firstWalkHold().catchUp());
    EXPECT_TRUE(allDone());
    EXPECT_EQ(count("SELECT count(*) FROM fts WHERE fts MATCH 'shot*'"), 12);
    EXPECT_TRUE(catalog->firstWalkHold().catchUp()) << "nothing left";
    EXPECT_EQ(writer(), settings);
}

// A walk that begins before or during the catch-up holds them back until its end, which
// builds and merges what the other walk left too; with two first walks, the last one's.
TEST_F(UnfinishedWalk, AFirstWalkBegunMeanwhileKeepsTheCatchUpOffUntilTheLastWalkEnds) {
    auto& hold = catalog->firstWalkHold();
    hold.begin();
    hold.begin();
    EXPECT_FALSE(hold.catchUp());
    EXPECT_TRUE(leftAsItWas());
    hold.end();
    EXPECT_TRUE(leftAsItWas()) << "another walk still holds them back";
    hold.end();
    EXPECT_TRUE(allDone());
}

TEST_F(UnfinishedWalk, TheCatchUpOnItsOwnThreadStopsWithTheCatalogue) {
    catalog->firstWalkHold().startCatchUp();
    catalog.reset();  // waits for its step, and no later step runs
    catalog = std::make_shared<Catalog>(CatalogPaths(dir.path() / "root"));
    catalog->firstWalkHold().startCatchUp();
    catalog->firstWalkHold().startCatchUp();
    for (int tries = 0; tries < 600 && !allDone(); ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(allDone());
}

// A noted index that cannot be built stays noted for a later try and keeps nothing else
// back; a noted name is quoted as SQL quotes it.
TEST_F(UnfinishedWalk, AnIndexThatFailsIsNotedAndTheRestIsBuiltQuotedNamesToo) {
    Diagnostics::shared().attach(dir.path(), "test");
    execute("UPDATE deferred_indexes SET rowid = rowid + 10");
    execute("INSERT INTO deferred_indexes(rowid, name, sql) VALUES (1, 'broken', 'CREATE INDEX broken ON gone(x)'), "
            "(2, 'we\"ird', 'CREATE INDEX \"we\"\"ird\" ON files(name)')");
    EXPECT_FALSE(catalog->firstWalkHold().catchUp());
    EXPECT_EQ(count("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'we\"ird'"), 1);
    EXPECT_TRUE(folderIndex());
    EXPECT_FALSE(paused());
    EXPECT_EQ(count("SELECT count(*) FROM deferred_indexes WHERE name = 'broken'"), 1);
    EXPECT_EQ(noted(), 1);
    std::ifstream log(dir.path() / Diagnostics::logName);
    const std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(text.find("building the catalogue's file indexes: "), std::string::npos) << text;
}

// An index noted to be built first of all, whose build lasts well past 50 ms however fast
// the machine: each of its 300 keys takes a millisecond.
void slowKey(sqlite3_context* context, int, sqlite3_value** values) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sqlite3_result_value(context, values[0]);
}

class SlowBuild : public UnfinishedWalk {
protected:
    void SetUp() override {
        UnfinishedWalk::SetUp();
        catalog->pool().write([](Connection& db) {
            ASSERT_EQ(sqlite3_create_function(db.handle(), "slow", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                              &slowKey, nullptr, nullptr),
                      SQLITE_OK);
            db.execute("CREATE TABLE slow_rows(x)");
            db.execute("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 300) "
                       "INSERT INTO slow_rows SELECT x FROM n");
            db.execute("UPDATE deferred_indexes SET rowid = rowid + 1 + (SELECT count(*) FROM deferred_indexes)");
            db.execute("INSERT INTO deferred_indexes(rowid, name, sql) "
                       "VALUES (1, 'slow', 'CREATE INDEX slow ON slow_rows(slow(x))')");
        });
    }
    bool slowBuilt() {
        return count("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'slow'") == 1;
    }
};

// The fixture's thread opened the catalogue, as the window's thread does in the application.
TEST_F(SlowBuild, TheIndexesAreBuiltWhileTheWindowWritesEvery50Milliseconds) {
    catalog->firstWalkHold().startCatchUp();
    // Bounded for a loaded machine; the indexes take a fraction of it.
    for (int i = 0; i < 400 && !(slowBuilt() && allDone()); ++i) {
        catalog->setSetting("probe", std::to_string(i));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(slowBuilt());
    EXPECT_TRUE(allDone());
}

// A rescan's writer leaves the log to its checkpoint thread (BackgroundCheckpoints); the
// catch-up's steps turn the writer's own copying off and on around them, and leave the
// rescan's in place: whether a build lands, gives way, or the segments are merged.
TEST_F(SlowBuild, TheCatchUpsStepsLeaveARescansBackgroundCheckpointsInPlace) {
    catalog->pool().write([](Connection& db) { db.execute("CREATE TABLE filler (b BLOB)"); });
    const BackgroundCheckpoints rescan(catalog->pool());
    const auto writerCopies = [&] {
        return catalog->pool().writeWithoutTransaction(
            [](Connection& db) { return db.fetchScalar<std::int64_t>("PRAGMA wal_autocheckpoint"); });
    };
    ASSERT_EQ(writerCopies(), 0) << "the rescan's thread copies the log, not the writer";
    const std::vector<std::pair<const char*, std::function<void()>>> steps{
        {"a build that gives way",
         [&] {
             std::int64_t after = 0;
             try {
                 DeferredFileIndexes::restoreNext(catalog->pool(), after, [] { return true; });
                 ADD_FAILURE() << "the build did not give way";
             } catch (const DatabaseError& error) {
                 EXPECT_TRUE(DeferredFileIndexes::givenWay(error)) << error.what();
             }
         }},
        {"the builds that land and the merge steps", [&] { EXPECT_TRUE(catalog->firstWalkHold().catchUp()); }},
    };
    for (const auto& [name, step] : steps) {
        step();
        EXPECT_EQ(writerCopies(), 0) << "after " << name;
    }
    EXPECT_TRUE(allDone());

    // The rescan's thread is still asked to copy: the log goes into the database beside the writer.
    const auto bytes = [&] { return std::filesystem::file_size(catalog->pool().path()); };
    const auto before = bytes();
    const std::int64_t pages = BackgroundCheckpoints::pagesPerCheckpoint * 3 / 2;
    catalog->pool().write([&](Connection& db) {
        db.execute("INSERT INTO filler (b) VALUES (randomblob(?))", {pages * 4000});
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (bytes() < before + std::uintmax_t(pages) * 4096 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(bytes(), before + std::uintmax_t(pages) * 4096);
}

// A catch-up whose first build the test holds (see HeldIndexBuild).
class HeldBuild : public UnfinishedWalk {
protected:
    void SetUp() override {
        UnfinishedWalk::SetUp();
        build.emplace(*catalog);
    }
    // The catalogue goes first: a build still under way calls into the held build.
    void TearDown() override {
        build->open();
        catalog.reset();
    }
    void startHeld() {
        catalog->firstWalkHold().startCatchUp();
        ASSERT_TRUE(build->awaitBegun());
    }
    bool built() { return HeldIndexBuild::built(*catalog); }
    bool noted() { return HeldIndexBuild::noted(*catalog); }

    std::optional<HeldIndexBuild> build;
};

// The fixture's thread opened the catalogue, as the window's thread does in the application.
TEST_F(HeldBuild, AWriteOfTheWindowsThreadDoesNotWaitForABuildUnderWay) {
    startHeld();
    catalog->setSetting("probe", "landed");
    EXPECT_FALSE(build->opened()) << "the write waited for the build";
    EXPECT_EQ(catalog->setting("probe"), "landed");
    build->open();
    for (int tries = 0; tries < 600 && !(allDone() && built()); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(allDone());
    EXPECT_TRUE(built()) << "the build that gave way is made again";
}

TEST_F(HeldBuild, QuittingDoesNotWaitForABuildUnderWayWhichTheNextLaunchMakes) {
    startHeld();
    catalog.reset();
    EXPECT_FALSE(build->opened()) << "quitting waited for the build";
    build->open();
    catalog = std::make_shared<Catalog>(CatalogPaths(dir.path() / "root"));
    EXPECT_TRUE(noted());
    EXPECT_FALSE(built());
    build->teach(*catalog);
    EXPECT_TRUE(catalog->firstWalkHold().catchUp());
    EXPECT_TRUE(allDone());
    EXPECT_TRUE(built());
}

// Its end builds what is left; after a stop nothing is built, and the next launch does it.
TEST_F(HeldBuild, AWalkBegunDuringABuildDoesNotWaitForIt) {
    auto& hold = catalog->firstWalkHold();
    startHeld();
    hold.begin();
    EXPECT_FALSE(build->opened()) << "the walk waited for the build";
    EXPECT_TRUE(noted());
    build->open();
    hold.end();
    EXPECT_TRUE(allDone());
    EXPECT_TRUE(built());

    execute("INSERT INTO deferred_indexes(name, sql) VALUES ('later', 'CREATE INDEX later ON held_rows(x)')");
    hold.begin();
    hold.stop();
    hold.end();
    EXPECT_EQ(count("SELECT count(*) FROM deferred_indexes WHERE name = 'later'"), 1);
}

} // namespace
} // namespace pebblenook::test
