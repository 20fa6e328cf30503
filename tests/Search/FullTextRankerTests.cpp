#include "PebblenookCore/Search/FullTextRanker.hpp"
#include "PebblenookCore/Search/Searcher.hpp"
#include "PebblenookCore/Search/TokenCountCopy.hpp"
#include "PebblenookCore/Database/DatabaseError.hpp"
#include "Support/CatalogFixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

using namespace pebblenook;

namespace {

// The one full-text statement of the keyword leg as it was first written: it ranks
// and snippets every match before it keeps 200. The keyword leg must keep its answers.
std::vector<Searcher::KeywordHit> rankedAndSnippetedInOne(Catalog& catalog, const std::string& match,
                                                          const SearchFilters& filters) {
    auto condition = Searcher::filterSQL(filters);
    const std::string sql = "SELECT f.id AS id, bm25(fts, 12.0, 4.0, 1.0, 3.0) AS rank,\n"
                            "       snippet(fts, 0, char(1), '', '', 8) AS namesnip,\n"
                            "       snippet(fts, 2, char(1), '', '\u2026', 10) AS snip,\n"
                            "       snippet(fts, 3, char(1), '', '', 6) AS tagsnip\n"
                            "FROM fts JOIN files f ON f.id = fts.rowid JOIN drives d ON d.id = f.drive_id\n"
                            "WHERE fts MATCH ? " +
                            condition.sql + "\nORDER BY rank LIMIT 200";
    std::vector<DatabaseValue> arguments{match};
    arguments.insert(arguments.end(), condition.arguments.begin(), condition.arguments.end());
    return catalog.pool().read([&](Connection& db) {
        return db.fetchAll<Searcher::KeywordHit>(sql, arguments, [](const Row& row) {
            const auto snippet = [&](const char* column) { return row.optional<std::string>(column).value_or(""); };
            std::string reason = "path";
            if (snippet("namesnip").find('\x01') != std::string::npos) {
                reason = "filename";
            } else if (auto text = snippet("snip"); text.find('\x01') != std::string::npos) {
                std::erase(text, '\x01');
                std::replace(text.begin(), text.end(), '\n', ' ');
                reason = "text: " + text;
            } else if (auto tags = snippet("tagsnip"); tags.find('\x01') != std::string::npos) {
                std::erase(tags, '\x01');
                reason = "tag: " + tags;
            }
            return Searcher::KeywordHit{row.get<std::int64_t>("id"), row.get<double>("rank"), reason};
        });
    });
}

class FullTextRankerTest : public test::CatalogFixture {
protected:
    std::int64_t archive = addDrive("Archive");
    std::int64_t studio = addDrive("Studio", true);
    Searcher searcher{catalog};

    std::int64_t add(std::int64_t drive, const std::string& path, const std::string& content = "",
                     const std::string& tags = "") {
        const auto id = addFile(drive, path);
        if (!content.empty() || !tags.empty()) {
            execute("UPDATE fts SET content = ?, tags = ? WHERE rowid = ?", {content, tags, id});
        }
        return id;
    }
    // Moves the next file ids on, so that the rows spread over several slices.
    void skipIdsTo(std::int64_t id) {
        const auto path = "gap " + std::to_string(id);
        execute("INSERT INTO files (id, drive_id, path, name) VALUES (?, ?, ?, ?)", {id - 1, archive, path, path});
    }

    // Many names of equal length that tie on rank, a few that do not, matches in the
    // content (long enough to be cut), the tags and the path, folders, and words that
    // share a first letter, ASCII and not.
    void fill() {
        const std::array<const char*, 6> words{"beach", "boat", "bridge", "harbour", "lake", "sunset"};
        const std::array<const char*, 3> folders{"Trips/2019", "Photos/old town", "Bøger/b2"};
        int n = 0;
        for (std::int64_t start : {1, 30'001, 60'001}) {
            if (start > 1) skipIdsTo(start);
            for (int i = 0; i < 110; ++i, ++n) {
                const std::string first = words[std::size_t(n) % words.size()];
                const std::string second = words[std::size_t(n / 6) % words.size()];
                const auto drive = n % 3 == 0 ? studio : archive;
                const auto folder = std::string(folders[std::size_t(n) % folders.size()]);
                const auto ext = n % 4 == 0 ? ".mov" : ".jpg";
                add(drive, folder + "/" + std::to_string(n) + "/" + first + " " + second + " " + std::to_string(n % 10) + ext);
            }
            const auto docs = "Docs " + std::to_string(start) + "/";
            add(studio, docs + "notes.txt",
                "a long letter that mentions the harbour and a boat somewhere in the middle of many other words "
                "before the bay and the bridge at the end",
                "");
            add(studio, docs + "list.txt", "", "water, beach, boat, sky, harbour, people, sand, sea");
            add(archive, docs + "harbour/plain.pdf");
            add(studio, docs + "Beach House B/Børn.JPG");
            addFile(archive, docs + "Trips/beach folder", 0, true);
        }
        // More words with one beginning than are spelled out one by one.
        for (int i = 0; i < 20; ++i) add(archive, "Extra/photo" + std::to_string(i) + ".jpg");
        // A full-text row whose file is gone is never a hit.
        execute("INSERT INTO fts (rowid, name, path, content, tags) VALUES (99999, 'beach', 'beach', '', '')");
    }
};

TEST_F(FullTextRankerTest, KeepsTheRowsOrderTiesAndReasonsOfTheSingleStatement) {
    fill();
    SearchFilters none;
    SearchFilters onStudio;
    onStudio.driveIds = {studio};
    SearchFilters photos;
    photos.kinds = {FileKind::image};
    photos.mountedOnly = true;
    std::set<std::string> reasons;
    for (const char* match : {"\"beach\"*", "\"b\"*", "\"B\"*", "\"h\"*", "\"q\"*", "\"sun\"*", "\"beach\"* AND \"boat\"*",
                              "(\"lake\"* OR \"harbour\"*) AND \"old town\"", "\"harbour\"*", "\"bø\"*", "\"2\"*",
                              "\"phot\"*", "\"Photo1\"*", "\"boat 3.m\"*", "\"House B\"*", "\"Photos/old town\"*",
                              "\"2.j\"*", "\"Bøger/b\"*",
                              // Phrases of two words or more before a prefix no index covers.
                              "\"Trips/2019/1\"*", "\"old town/4/b\"*", "\"beach boat 6\"*", "\"harbour and a b\"*",
                              "\"beach, boat, s\"*", "\"a boat somew\"*", "\"harbour and a z\"*", "\"lake beach 1.m\"*"}) {
        for (const auto* filters : {&none, &onStudio, &photos}) {
            const auto expected = rankedAndSnippetedInOne(*catalog, match, *filters);
            const auto hits = searcher.runFTS(match, *filters);
            for (const auto& hit : expected) reasons.insert(hit.reason.substr(0, hit.reason.find(' ')));
            EXPECT_EQ(hits, expected) << match << (filters == &onStudio ? " on one drive" : filters == &photos ? " photos" : "");
        }
    }
    EXPECT_EQ(reasons, (std::set<std::string>{"filename", "path", "tag:", "text:"}));
}

TEST_F(FullTextRankerTest, CutsAtTwoHundredWithTiesInRowOrder) {
    fill();
    const auto expected = rankedAndSnippetedInOne(*catalog, "\"b\"*", {});
    ASSERT_EQ(expected.size(), 200u);
    const auto ranked = FullTextRanker::best(catalog->pool(), "\"b\"*", {}, 200);
    ASSERT_EQ(ranked.size(), 200u);
    std::size_t ties = 0;
    for (std::size_t i = 0; i < ranked.size(); ++i) {
        EXPECT_EQ(ranked[i].id, expected[i].fileId);
        if (i > 0 && ranked[i].rank == ranked[i - 1].rank) {
            ++ties;
            EXPECT_LT(ranked[i - 1].id, ranked[i].id);
        }
    }
    EXPECT_GT(ties, 100u);
    EXPECT_GT(ranked.back().id, 60'000);  // the last slice took part

    // Fewer kept rows than the slices read: each slice keeps only its best.
    const auto few = FullTextRanker::best(catalog->pool(), "\"b\"*", {}, 10);
    ASSERT_EQ(few.size(), 10u);
    for (std::size_t i = 0; i < few.size(); ++i) EXPECT_EQ(few[i], ranked[i]);
}

TEST_F(FullTextRankerTest, StaysTrueToTheTableAsRowsChange) {
    fill();
    const std::vector<std::string> matches{"\"beach\"*", "\"b\"*", "\"harbour\"*", "\"sun\"*", "\"old town\"",
                                           "\"bø\"*", "\"phot\"*", "\"Trips/2019/1\"*", "\"the beach b\"*"};
    const auto expectSame = [&](const char* when) {
        for (const auto& match : matches) {
            EXPECT_EQ(searcher.runFTS(match, {}), rankedAndSnippetedInOne(*catalog, match, {})) << match << " " << when;
        }
    };
    expectSame("at first");
    // Rows grow and shrink (text and tags in, then out), are removed, and come anew,
    // one with the id of a removed one.
    std::int64_t last = 0;
    catalog->pool().write([&](Connection& db) {
        for (std::int64_t id = 2; id < 120; id += 7) {
            db.execute("UPDATE fts SET content = 'the beach and the boat by the bridge', tags = 'beach' WHERE rowid = ?", {id});
        }
        for (std::int64_t id = 30'010; id < 30'100; id += 9) {
            db.execute("UPDATE fts SET content = '', tags = '' WHERE rowid = ?", {id});
        }
        last = *db.fetchScalar<std::int64_t>("SELECT max(id) FROM files");
    });
    execute("DELETE FROM files WHERE id % 5 = 1 OR id = ?", {last});
    add(studio, "New/beach.jpg");
    add(archive, "New/b.jpg", "b b b b");
    add(archive, "New/harbour sun.jpg", "", "beach boat");
    expectSame("after the changes");
}

TEST_F(FullTextRankerTest, APhraseOfCommonWordsBeforeAPrefixRanksAsTheSingleStatementDoes) {
    fill();
    // More rows hold the words than are checked one by one for the prefix after them.
    execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500)\n"
            "INSERT INTO files (drive_id, path, name) SELECT ?, 'Reports/report page ' || i || '.txt', "
            "'report page ' || i || '.txt' FROM n",
            {archive});
    execute("INSERT INTO fts (rowid, name, path, content, tags) SELECT id, name, path, '', '' FROM files WHERE path LIKE 'Reports/%'");
    ASSERT_EQ(count("SELECT count(*) FROM fts WHERE fts MATCH '\"report page\"'"), 2500);
    SearchFilters none, onArchive;
    onArchive.driveIds = {archive};
    for (const char* match : {"\"report page 1\"*", "\"report page 2500.t\"*", "\"Reports/report page 9\"*"}) {
        for (const auto* filters : {&none, &onArchive}) {
            EXPECT_EQ(searcher.runFTS(match, *filters), rankedAndSnippetedInOne(*catalog, match, *filters)) << match;
        }
    }
}

TEST_F(FullTextRankerTest, FullTextRowsWithoutFilesNeverCrowdOutRealMatches) {
    const auto zebra = add(archive, "animals/zebra stripes.jpg"), herd = add(studio, "animals/zebra herd.jpg");
    for (int i = 0; i < 3; ++i) {
        execute("INSERT INTO fts (rowid, name, path, content, tags) VALUES (?, 'zebra', 'zebra', '', '')",
                {std::int64_t(5000 + i)});
    }
    const auto ranked = FullTextRanker::best(catalog->pool(), "\"zebra\"*", {}, 2);
    ASSERT_EQ(ranked.size(), 2u);
    EXPECT_EQ((std::set<std::int64_t>{ranked[0].id, ranked[1].id}), (std::set<std::int64_t>{zebra, herd}));
    EXPECT_EQ(searcher.runFTS("\"zebra\"*", {}), rankedAndSnippetedInOne(*catalog, "\"zebra\"*", {}));
}

TEST_F(FullTextRankerTest, NoMatchOrAnImpossibleFilterGivesNothing) {
    fill();
    SearchFilters impossible;
    impossible.impossible = true;
    EXPECT_TRUE(searcher.runFTS("\"zebra\"*", {}).empty());
    EXPECT_TRUE(searcher.runFTS("\"z\"*", {}).empty());
    EXPECT_TRUE(searcher.runFTS("\"beach\"*", impossible).empty());
    EXPECT_TRUE(searcher.runFTS("\"b\"*", impossible).empty());
}

// The ranking with the rows' token counts from a copy in memory, against the same ranking reading the size records.
class TokenCountCopyTest : public FullTextRankerTest {
protected:
    TokenCountCopy copy{catalog->pool()};
    // A term, one letter, a long prefix, a phrase and expressions of several phrases.
    const std::vector<std::string> matches{"\"beach\"*", "\"b\"*", "\"phot\"*", "\"old town\"", "\"beach\"* AND \"boat\"*",
                                           "(\"lake\"* OR \"harbour\"*) AND \"old town\"", "\"old town/4/b\"*"};

    // The copy loaded, or taken up to the catalogue's state, as a search does first.
    void catchUp() {
        const bool current = catalog->pool().read([&](Connection& db) { return copy.catchUp(db); });
        if (!current) {
            copy.waitForLoad();
            ASSERT_TRUE(catalog->pool().read([&](Connection& db) { return copy.catchUp(db); }));
        }
    }
    void expectSame(const std::string& when) {
        SearchFilters none, onStudio, photos;
        onStudio.driveIds = {studio};
        photos.kinds = {FileKind::image};
        photos.mountedOnly = true;
        catchUp();
        for (const auto& match : matches) {
            for (const auto* filters : {&none, &onStudio, &photos}) {
                const auto condition = Searcher::filterSQL(*filters);
                for (const std::size_t count : {200u, 3u}) {
                    if (count == 3 && filters != &none) continue;
                    const auto leases = copy.leases();
                    const auto counted = FullTextRanker::best(catalog->pool(), match, condition, count, {}, &copy);
                    // (A prefix that begins no term is answered before any row is read.)
                    if (!counted.empty()) {
                        EXPECT_GT(copy.leases(), leases) << match << " " << when << ": the copy was not used";
                    }
                    EXPECT_EQ(counted, FullTextRanker::best(catalog->pool(), match, condition, count))
                        << match << " " << when << (filters == &onStudio ? " on one drive" : filters == &photos ? " photos" : "");
                }
            }
        }
        // The keyword leg of a searcher, whose own copy is loaded on its first search.
        for (const char* match : {"\"beach\"*", "\"b\"*"}) {
            searcher.waitForTokenCounts();
            EXPECT_EQ(searcher.runFTS(match, {}), rankedAndSnippetedInOne(*catalog, match, {})) << match << " " << when;
        }
    }
};

TEST_F(TokenCountCopyTest, RanksExactlyAsTheSizeRecordsDo) {
    fill();
    expectSame("at first");
    EXPECT_GT(copy.bytes(), 0u);
}

TEST_F(TokenCountCopyTest, SeesWhatAnotherConnectionWrites) {
    fill();
    expectSame("before the other connection wrote");
    // Another connection, as another process would hold: its writes never pass this pool's writer.
    Connection other(catalog->paths().database(), Connection::Mode::readWrite, Connection::Options{});
    const auto write = [&](const std::vector<std::pair<std::string, std::vector<DatabaseValue>>>& statements) {
        other.execute("BEGIN IMMEDIATE");
        for (const auto& [sql, arguments] : statements) other.execute(sql, arguments);
        other.execute("COMMIT");
    };
    // New files, one of them with an id far past the others.
    for (const std::int64_t id : {std::int64_t(200'000), std::int64_t(5'000'000'000)}) {
        const auto path = "New " + std::to_string(id) + "/beach boat.jpg";
        write({{"INSERT INTO files (id, drive_id, path, name) VALUES (?, ?, ?, 'beach boat.jpg')", {id, archive, path}},
               {"INSERT INTO fts (rowid, name, path, content, tags) VALUES (?, 'beach boat.jpg', ?, '', '')", {id, path}}});
    }
    // A rename: the name grows by many words, so the row's token count changes.
    write({{"UPDATE files SET name = 'beach and a very long name of many words.jpg' WHERE id = 2", {}},
           {"UPDATE fts SET name = 'beach and a very long name of many words.jpg' WHERE rowid = 2", {}}});
    // Text read from a file, and tags.
    write({{"UPDATE fts SET content = 'the beach the boat the bridge and the harbour' WHERE rowid = 3", {}}});
    write({{"UPDATE fts SET tags = 'beach sand sea' WHERE rowid = 30005", {}}});
    // Taken in from the change log, not read anew.
    EXPECT_TRUE(catalog->pool().read([&](Connection& db) { return copy.catchUp(db); }));
    expectSame("after new files, a rename and new text");
    // Deletes, one by one and through a forgotten drive.
    write({{"DELETE FROM files WHERE id % 7 = 0", {}}});
    const auto before = count("SELECT count(*) FROM fts");
    write({{"DELETE FROM drives WHERE id = ?", {studio}}});
    EXPECT_LT(count("SELECT count(*) FROM fts"), before);
    // Taken in from the change log, not read anew.
    EXPECT_TRUE(catalog->pool().read([&](Connection& db) { return copy.catchUp(db); }));
    expectSame("after files were deleted and a drive forgotten");
    // Every row, then new ones.
    write({{"DELETE FROM files", {}}});
    EXPECT_EQ(count("SELECT count(*) FROM fts"), 1);  // the row without a file
    add(archive, "Again/beach house.jpg", "a boat");
    add(archive, "Again/harbour.jpg", "", "beach");
    // Taken in from the change log, not read anew.
    EXPECT_TRUE(catalog->pool().read([&](Connection& db) { return copy.catchUp(db); }));
    expectSame("after every file was deleted and new ones came");
}

TEST_F(TokenCountCopyTest, ReadsTheTableAgainWhenChangesItMissedWereLetGo) {
    fill();
    expectSame("at first");
    execute("UPDATE fts SET content = 'beach beach beach' WHERE rowid % 11 = 0");
    // The log's oldest entries let go, as it does past its bound, some of them not yet taken in.
    execute("DELETE FROM token_count_changes WHERE seq < (SELECT max(seq) FROM token_count_changes) - 3");
    EXPECT_FALSE(catalog->pool().read([&](Connection& db) { return copy.catchUp(db); }));
    // It is loaded again; a ranking meanwhile reads the size records.
    EXPECT_EQ(FullTextRanker::best(catalog->pool(), "\"beach\"*", {}, 200, {}, &copy),
              FullTextRanker::best(catalog->pool(), "\"beach\"*", {}, 200));
    expectSame("read again");
    // More changes at once than a search takes in (a walk's batch of new files): read anew as well.
    execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 17000) "
            "INSERT INTO token_count_changes (row_id) SELECT 1 + i % 300 FROM n");
    EXPECT_FALSE(catalog->pool().read([&](Connection& db) { return copy.catchUp(db); }));
    expectSame("read again after many changes");
}

TEST_F(TokenCountCopyTest, ARankingNeverWaitsForTheCopyToLoad) {
    fill();
    std::mutex mutex;
    std::condition_variable_any changed;
    int chunks = 0;
    bool released = false;
    {
        // Each load is held before its first chunk of rows until the test lets it go, or the copy goes away.
        TokenCountCopy held(catalog->pool(), [&](std::stop_token stop) {
            std::unique_lock lock(mutex);
            ++chunks;
            changed.notify_all();
            changed.wait(lock, stop, [&] { return released; });
        });
        const auto expected = FullTextRanker::best(catalog->pool(), "\"b\"*", {}, 200);
        EXPECT_EQ(FullTextRanker::best(catalog->pool(), "\"b\"*", {}, 200, {}, &held), expected);
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return chunks > 0; });
        }
        EXPECT_EQ(FullTextRanker::best(catalog->pool(), "\"b\"*", {}, 200, {}, &held), expected);
        EXPECT_EQ(held.leases(), 0u);
        EXPECT_FALSE(held.loaded());
    }
    // Going away stopped the held load.
    EXPECT_EQ(chunks, 1);
    EXPECT_FALSE(released);
}

TEST_F(TokenCountCopyTest, ADamagedSizeRecordFailsTheRankingAsItDidWithoutTheCopy) {
    fill();
    expectSame("at first");
    execute("UPDATE fts_docsize SET sz = x'0102' WHERE id = 1");
    catchUp();
    EXPECT_THROW(FullTextRanker::best(catalog->pool(), "\"beach\"*", {}, 200), DatabaseError);
    EXPECT_THROW(FullTextRanker::best(catalog->pool(), "\"beach\"*", {}, 200, {}, &copy), DatabaseError);
    EXPECT_EQ(FullTextRanker::best(catalog->pool(), "\"lake\"*", {}, 200, {}, &copy),
              FullTextRanker::best(catalog->pool(), "\"lake\"*", {}, 200));
}

TEST_F(TokenCountCopyTest, TheChangeLogKeepsItsNewestEntriesOnly) {
    execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 70000) "
            "INSERT INTO token_count_changes (row_id) SELECT i FROM n");
    const auto kept = count("SELECT count(*) FROM token_count_changes");
    EXPECT_GE(kept, 65536);
    EXPECT_LT(kept, 65536 + 1024);
    EXPECT_EQ(count("SELECT max(seq) - min(seq) + 1 FROM token_count_changes"), kept);
    EXPECT_EQ(count("SELECT max(seq) FROM token_count_changes"), 70000);
}

} // namespace
