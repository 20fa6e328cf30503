#include "PebblenookCore/Database/DatabaseError.hpp"
#include "PebblenookCore/Database/DatabasePool.hpp"
#include "PebblenookCore/Database/RowChanges.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace pebblenook;

namespace {

using Runs = std::vector<RowChanges::Run>;

class RowChangesTest : public ::testing::Test {
protected:
    test::TempDirectory dir;
    DatabasePool pool{dir / "db.sqlite", [] {
                          DatabasePool::Configuration c;
                          c.connection.foreignKeys = true;
                          c.changedRowsOf = {"kept", "child"};
                          return c;
                      }()};

    void SetUp() override {
        pool.write([](Connection& db) {
            db.executeScript("CREATE TABLE kept (id INTEGER PRIMARY KEY, name TEXT);"
                             "CREATE TABLE other (id INTEGER PRIMARY KEY, name TEXT);"
                             "CREATE TABLE child (id INTEGER PRIMARY KEY REFERENCES other(id) ON DELETE CASCADE);"
                             "CREATE TRIGGER other_ad AFTER DELETE ON other BEGIN DELETE FROM kept WHERE id = old.id; END;");
        });
    }
    const RowChanges& changes() { return *pool.changedRows(); }
};

TEST_F(RowChangesTest, RowsOfAWriteAreHandedOutOnceItEndsAsRunsOfItsKeptTables) {
    const auto start = changes().position();
    pool.write([&](Connection& db) {
        for (int id : {1, 2, 3, 4, 5, 10}) db.execute("INSERT INTO kept (id, name) VALUES (?, 'x')", {id});
        db.execute("UPDATE kept SET name = 'y' WHERE id = 3");
        db.execute("INSERT INTO other (id, name) VALUES (7, 'z')");
        // Not yet: a reader could still begin before the commit.
        EXPECT_TRUE(changes().since("kept", start).runs.empty());
    });
    const auto after = changes().since("kept", start);
    EXPECT_TRUE(after.complete);
    EXPECT_EQ(after.runs, (Runs{{1, 5}, {10, 10}, {3, 3}}));
    EXPECT_TRUE(changes().since("other", start).runs.empty());
    EXPECT_TRUE(changes().since("kept", after.position).runs.empty());

    pool.write([](Connection& db) { db.execute("DELETE FROM kept WHERE id = 10"); });
    EXPECT_EQ(changes().since("kept", after.position).runs, (Runs{{10, 10}}));
    EXPECT_EQ(changes().since("kept", start).runs, (Runs{{1, 5}, {10, 10}, {3, 3}, {10, 10}}));
}

TEST_F(RowChangesTest, RowsChangedByTriggersAndCascadesAreSeen) {
    pool.write([](Connection& db) {
        db.executeScript("INSERT INTO other (id, name) VALUES (1, 'a'), (2, 'b');"
                         "INSERT INTO kept (id, name) VALUES (1, 'a'), (2, 'b');"
                         "INSERT INTO child (id) VALUES (1), (2);");
    });
    const auto start = changes().position();
    pool.write([](Connection& db) { db.execute("DELETE FROM other WHERE id = 2"); });
    EXPECT_EQ(changes().since("kept", start).runs, (Runs{{2, 2}}));
    EXPECT_EQ(changes().since("child", start).runs, (Runs{{2, 2}}));
    // A delete of every row, which SQLite could otherwise do without visiting the rows.
    pool.write([](Connection& db) { db.execute("DELETE FROM child"); });
    EXPECT_EQ(changes().since("child", start).runs, (Runs{{2, 2}, {1, 1}}));
}

TEST_F(RowChangesTest, AFailedWriteStillHandsOutWhatItTouched) {
    const auto start = changes().position();
    EXPECT_THROW(pool.write([](Connection& db) {
        db.execute("INSERT INTO kept (id, name) VALUES (4, 'x')");
        db.execute("INSERT INTO nowhere VALUES (1)");
    }),
                 DatabaseError);
    // Rolled back: a copy reads the row again and finds it gone, which costs nothing but the read.
    EXPECT_EQ(changes().since("kept", start).runs, (Runs{{4, 4}}));
}

TEST(RowChanges, PastTheBoundOlderPositionsAreToldToReadEverythingAgain) {
    RowChanges changes({"t"}, 4);
    const auto start = changes.position();
    for (int id : {1, 3, 5}) changes.note("t", id);
    changes.publish();
    const auto middle = changes.position();
    EXPECT_EQ(changes.since("t", start).runs, (Runs{{1, 1}, {3, 3}, {5, 5}}));

    // More runs in one transaction than are kept: all of it is let go.
    for (int id : {10, 12, 14, 16, 18}) changes.note("t", id);
    changes.publish();
    EXPECT_FALSE(changes.since("t", start).complete);
    EXPECT_FALSE(changes.since("t", middle).complete);
    const auto late = changes.since("t", changes.position());
    EXPECT_TRUE(late.complete);
    EXPECT_TRUE(late.runs.empty());

    // Many small transactions: the oldest are let go, the newest kept.
    const auto before = changes.position();
    for (int id = 100; id < 106; id += 1) {
        changes.note("t", id * 2);
        changes.publish();
    }
    EXPECT_FALSE(changes.since("t", before).complete);
    const auto recent = changes.since("t", changes.position() - 2);
    EXPECT_TRUE(recent.complete);
    EXPECT_EQ(recent.runs, (Runs{{208, 208}, {210, 210}}));
    // Tables not kept are ignored.
    changes.note("u", 1);
    changes.publish();
    EXPECT_TRUE(changes.since("u", 0).runs.empty());
}

} // namespace
