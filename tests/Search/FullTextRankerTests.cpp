#include "PebblenookCore/Search/FullTextRanker.hpp"
#include "PebblenookCore/Search/Searcher.hpp"
#include "Support/CatalogFixture.hpp"

#include <gtest/gtest.h>

#include <array>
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
                              "\"2.j\"*", "\"Bøger/b\"*"}) {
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
                                           "\"bø\"*", "\"phot\"*"};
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

} // namespace
