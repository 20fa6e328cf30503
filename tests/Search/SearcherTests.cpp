/*
 * Integration tests for Searcher against a catalogue fixture, with scripted text encoders and a
 * fake clock. A search runs a keyword leg (or a filter-only leg when there are no terms) and a
 * vector leg that embeds the terms and scans stored vectors per model. It fuses both by reciprocal
 * rank, applies name, recency and mounted boosts, then adds reasons, moments and media lines. The
 * tests reach each leg directly as well as through search(), and cover caller filter merging,
 * vector scan limits, cancellation, and searches that overlap in time.
 */
#include "PebblenookCore/Database/DatabaseError.hpp"
#include "PebblenookCore/Search/CancellableRead.hpp"
#include "PebblenookCore/Search/QueryParser.hpp"
#include "PebblenookCore/Search/SearchCancelled.hpp"
#include "PebblenookCore/Search/Searcher.hpp"
#include "Support/CatalogFixture.hpp"
#include "Support/FakeClock.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <future>
#include <latch>

using namespace pebblenook;

namespace {

// The fake clock's current time in seconds. Recency boosts are measured from it.
constexpr double now = 1'800'000'000;
constexpr double old = 1'700'000'000;  // more than a year before `now`
constexpr double day = 86'400;

// Stands in for the text models, which cannot run here: hands out a fixed vector.
class ScriptedEncoder final : public TextEncoder {
public:
    ScriptedEncoder(std::string model, std::vector<float> vector) : model_(std::move(model)), vector_(std::move(vector)) {}
    std::string modelId() const override { return model_; }
    // Records every text it is asked to embed, runs the optional hook, and always returns the same
    // vector, never nullopt.
    std::optional<std::vector<float>> embed(std::string_view text) override {
        texts.emplace_back(text);
        if (onEmbed) onEmbed();
        return vector_;
    }
    // Tests read this to tell whether a vector leg ran and with which text.
    std::vector<std::string> texts;
    // Runs inside embed(), which lets a test block a search mid-leg or request a stop at that
    // point.
    std::function<void()> onEmbed;

private:
    std::string model_;
    std::vector<float> vector_;
};

// A unit vector whose dot product with the first axis is `similarity`.
std::vector<float> at(float similarity) { return {similarity, std::sqrt(1 - similarity * similarity), 0, 0}; }

class SearcherTest : public test::CatalogFixture {
protected:
    // The default drive, unmounted, named "Archive".
    std::int64_t drive = addDrive("Archive");
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>(dateFromSeconds(now));
    // Both encoders return at(1), the first axis, so a stored at(s) vector scores similarity s.
    std::shared_ptr<ScriptedEncoder> image = std::make_shared<ScriptedEncoder>("mobileclip-s0", at(1));
    std::shared_ptr<ScriptedEncoder> sentence = std::make_shared<ScriptedEncoder>("onnx-sentence-en-v1", at(1));
    // Declared after the drive, clock and encoders, because members initialise in declaration
    // order and the searcher takes them in its constructor.
    Searcher searcher{catalog, {image, sentence}, clock};

    // Creates a 100-byte non-folder file. onDrive 0 means the fixture drive, and the default date
    // is old enough to get no recency boost.
    std::int64_t file(const std::string& path, double modified = old, std::int64_t onDrive = 0) {
        return addFile(onDrive ? onDrive : drive, path, 100, false, modified);
    }
    // Overwrites one column of the file's full-text row. The column name is spliced into the SQL,
    // so only fixed names from the tests belong here.
    void setFTS(std::int64_t id, const std::string& column, const std::string& value) {
        catalog->pool().write([&](Connection& db) { db.execute("UPDATE fts SET " + column + " = ? WHERE rowid = ?", {value, id}); });
    }
    // Stores the floats' raw bytes, 4 per float. dims defaults to the real count and can be set
    // otherwise to describe a damaged row.
    void addVector(std::int64_t id, const std::vector<float>& vector, const std::string& model = "mobileclip-s0",
                   std::optional<int> dims = std::nullopt) {
        Blob blob(vector.size() * 4);
        std::memcpy(blob.data(), vector.data(), blob.size());
        catalog->pool().write([&](Connection& db) {
            db.execute("INSERT INTO embeddings (file_id, vector, dims, model) VALUES (?, ?, ?, ?)",
                       {id, blob, dims.value_or(int(vector.size())), model});
        });
    }
    void execute(const std::string& sql, std::vector<DatabaseValue> arguments = {}) {
        catalog->pool().write([&](Connection& db) { db.execute(sql, arguments); });
    }
    std::vector<std::int64_t> ids(const std::vector<SearchResult>& results) {
        std::vector<std::int64_t> out;
        for (const auto& result : results) out.push_back(result.id());
        return out;
    }
    // Throws when the id is missing, so a test fails outright instead of reading a bad reference.
    const SearchResult& find(const std::vector<SearchResult>& results, std::int64_t id) {
        for (const auto& result : results) {
            if (result.id() == id) return result;
        }
        throw std::runtime_error("not among the results: " + std::to_string(id));
    }
    // Builds a parsed query directly: the given terms, no phrases, the given filters and empty
    // text, bypassing the parser.
    ParsedQuery query(std::vector<std::string> terms, SearchFilters filters = {}) {
        return ParsedQuery{std::move(terms), {}, std::move(filters), ""};
    }
};

// --- Keyword and filter-only legs

TEST_F(SearcherTest, KeywordReasonsComeFromTheMatchedColumn) {
    const auto named = file("docs/harbour notes.txt");
    setFTS(named, "content", "the harbour at dawn");
    const auto text = file("docs/a.txt");
    setFTS(text, "content", "words before the line\nharbour lights and many more words after the match end here");
    const auto tagged = file("pics/b.jpg");
    setFTS(tagged, "tags", "boat, harbour, sea");
    const auto inPath = file("harbour/c.pdf");

    // One term, matched against four different columns. Each hit's reason names the column that
    // matched.
    const auto hits = searcher.keywordLeg(query({"harbour"}));
    std::map<std::int64_t, std::string> reasons;
    for (const auto& hit : hits) reasons[hit.fileId] = hit.reason;
    EXPECT_EQ(reasons[named], "filename");
    // Content reasons are an excerpt with the newline flattened to a space, cut with an ellipsis.
    EXPECT_EQ(reasons[text], "text: words before the line harbour lights and many more words\u2026");
    EXPECT_EQ(reasons[tagged], "tag: boat, harbour, sea");
    EXPECT_EQ(reasons[inPath], "path");
    EXPECT_EQ(hits.front().fileId, named);  // the name weighs most
    EXPECT_LT(hits.front().score, 0);       // BM25: lower is better
}

TEST_F(SearcherTest, DriveRowWithValuesOfAnotherTypeDoesNotFailSearches) {
    const auto boat = file("boat.jpg");
    // Blobs stored where text is expected must not make the drive lookup fail during search.
    execute("UPDATE drives SET top_level = ?, remote_url = ? WHERE id = ?", {Blob{1, 2, 3}, Blob{4}, drive});
    EXPECT_EQ(ids(searcher.search("boat")), std::vector{boat});
}

TEST_F(SearcherTest, AnyTermRetryOnlyWhenAllTermsFindNothing) {
    const auto lake = file("lake.jpg"), lakeside = file("lakeside cabin.jpg");
    // "lake"* AND "cabin"* matches only "lakeside cabin", since "lake" is a prefix match.
    EXPECT_EQ(searcher.keywordLeg(query({"lake", "cabin"})).size(), 1u);
    // AND finds nothing here, so the leg retries with OR and returns both lake files.
    const auto retried = searcher.keywordLeg(query({"lake", "zebra"}));
    EXPECT_EQ(retried.size(), 2u);
    // A term that finds nothing even on retry gives an empty result.
    EXPECT_TRUE(searcher.keywordLeg(query({"zebra"})).empty());
    (void)lake, (void)lakeside;
}

TEST_F(SearcherTest, FilterOnlyLegListsNewestFilesNeverFolders) {
    const auto older = file("a.txt", old), newer = file("b.txt", old + day);
    // A newer folder, left out of the filter-only leg.
    addFile(drive, "folder", 0, true, old + 2 * day);
    const auto hits = searcher.filterOnlyLeg(query({}));
    ASSERT_EQ(hits.size(), 2u);
    // Newest first, with score 0 and the reason "filter".
    EXPECT_EQ(hits[0], (Searcher::KeywordHit{newer, 0, "filter"}));
    EXPECT_EQ(hits[1].fileId, older);

    SearchFilters impossible;
    impossible.impossible = true;
    EXPECT_TRUE(searcher.filterOnlyLeg(query({}, impossible)).empty());
    EXPECT_TRUE(searcher.runFTS("\"a\"*", impossible).empty());
    // runFTS gives nothing for impossible filters or an empty expression, without error.
    EXPECT_TRUE(searcher.runFTS("", {}).empty());
}

TEST_F(SearcherTest, FolderCanBeAKeywordHit) {
    const auto folder = addFile(drive, "Holidays", 0, true);
    // The filter-only leg skips folders, but a keyword hit on a folder's name is kept.
    EXPECT_EQ(ids(searcher.search("holidays")), std::vector{folder});
}

TEST_F(SearcherTest, EmptyQueryGivesTheNewestFiftyAsFilterHits) {
    // 60 files with modification times one second apart, so f59 is the newest.
    for (int i = 0; i < 60; ++i) file("f" + std::to_string(i) + ".txt", old + i);
    const auto results = searcher.search("");
    // Only the newest 50 come back, f59 down to f10, and no text is embedded for an empty query.
    ASSERT_EQ(results.size(), 50u);
    EXPECT_EQ(results.front().file.name, "f59.txt");
    EXPECT_EQ(results.back().file.name, "f10.txt");
    for (const auto& result : results) EXPECT_EQ(result.why, "filter");
    EXPECT_TRUE(image->texts.empty());
}

TEST_F(SearcherTest, AFullCameraNameAsTheCatalogueShowsItFindsItsPhotos) {
    const std::pair<const char*, const char*> cameras[] = {
        {"Canon", "Canon EOS 400D DIGITAL"},        {"Canon", "Canon PowerShot SX210 IS"},
        {"Canon", "Canon EOS-1D X Mark II"},        {"EASTMAN KODAK COMPANY", "KODAK DX6490 ZOOM DIGITAL CAMERA"},
        {"Apple", "iPhone 12 Pro Max"},            {"NIKON CORPORATION", "NIKON D750"},
    };
    std::map<std::string, std::int64_t> photos;
    for (const auto& [make, model] : cameras) {
        const auto photo = file(std::string("IMG_") + std::to_string(photos.size()) + ".JPG");
        execute("INSERT INTO media_info (file_id, make, model) VALUES (?, ?, ?)", {photo, make, model});
        photos[model] = photo;
    }
    for (const auto& [model, photo] : photos) {
        // Each full make-and-model string, typed as the catalogue shows it, must return exactly
        // that one photo.
        EXPECT_EQ(ids(searcher.search(model)), std::vector{photo}) << model;
    }
}

// A model's ordinary words ("pixel", "pro") still find the documents that hold them,
// while its names ("iphone", "powershot") and words with digits filter by camera.
TEST_F(SearcherTest, OrdinaryWordsOfCataloguedModelsStillFindDocuments) {
    struct Camera {
        const char* make;
        const char* model;
        std::vector<std::string> textWords;
        std::vector<std::string> cameraWords;
    };
    // textWords must find only their document and must not parse as media words. cameraWords must
    // find only the photo.
    const std::vector<Camera> cameras = {
        {"Google", "Pixel 7", {"pixel"}, {"pixel 7"}},
        {"SAMSUNG TECHWIN", "DIGITAL CAMERA", {"digital", "camera"}, {"digital camera"}},
        {"EPSON", "Perfection V600", {"perfection"}, {"v600", "epson"}},
        {"samsung", "Galaxy S23", {"galaxy"}, {"s23", "galaxy s23"}},
        {"Apple", "iPhone 14 Pro", {"pro"}, {"iphone", "iphone 14 pro"}},
        {"Canon", "Canon PowerShot G7 X", {}, {"powershot", "g7", "canon powershot g7 x"}},
        {"NIKON", "COOLPIX P900", {}, {"coolpix", "p900"}},
        {"FUJIFILM", "FinePix X100", {}, {"finepix", "x100"}},
        {"DJI", "Mini 3 Pro", {"mini"}, {"mini 3 pro"}},
    };
    std::map<std::string, std::int64_t> photos, documents;
    for (const auto& camera : cameras) {
        const auto photo = file("DCIM/IMG_" + std::to_string(photos.size()) + ".JPG");
        execute("INSERT INTO media_info (file_id, make, model) VALUES (?, ?, ?)", {photo, camera.make, camera.model});
        for (const auto& typed : camera.cameraWords) photos[typed] = photo;
        for (const auto& typed : camera.textWords) {
            const auto document = file("notes/page " + std::to_string(documents.size()) + ".txt");
            setFTS(document, "content", "a page on the word " + typed + " and more");
            documents[typed] = document;
        }
    }
    for (const auto& [typed, document] : documents) {
        // The vocabulary is read from the catalogue and handed to the parser, so the check uses
        // the same camera list that search() sees.
        const auto media = searcher.mediaVocabulary();
        const auto query = QueryParser::parse(typed, {}, &media, {});
        EXPECT_TRUE(query.filters.mediaWords.empty()) << typed;
        EXPECT_EQ(ids(searcher.search(typed)), std::vector{document}) << typed;
    }
    // The photos hold none of the words in their text: only a camera filter finds them.
    for (const auto& [typed, photo] : photos) {
        EXPECT_EQ(ids(searcher.search(typed)), std::vector{photo}) << typed;
    }
}

// --- Fusion and boosts

TEST_F(SearcherTest, FusionAddsReciprocalRanksAndBoostsNames) {
    const auto alpha = file("alpha.txt"), beta = file("beta.jpg"), far = file("gamma.jpg");
    addVector(alpha, at(0.5f));
    addVector(beta, at(0.9f));
    // A keyword hit is present, so this vector-only file at 0.84 stays out. 0.5 is just as far
    // below the best, but alpha is kept through its keyword hit.
    addVector(far, at(0.84f));  // more than 0.05 below the best, and no keyword hit

    const auto results = searcher.search("alpha");
    ASSERT_EQ(ids(results), (std::vector{alpha, beta}));
    // Ranks add as weight/(60+rank), weight 1 for keywords and 0.8 for vectors. alpha is first by
    // keyword and second by vector, and its name holds the term: (1/61 + 0.8/62) × 1.5 ≈ 0.0439.
    EXPECT_DOUBLE_EQ(results[0].score, (1.0 / 61 + 0.8 / 62) * 1.5);
    EXPECT_EQ(results[0].why, "filename");
    // beta is first among the vector hits only, so 0.8/61 ≈ 0.0131, with no name boost and the
    // reason "similar".
    EXPECT_DOUBLE_EQ(results[1].score, 0.8 / 61);
    EXPECT_EQ(results[1].why, "similar");
    EXPECT_EQ(image->texts, std::vector<std::string>{"alpha"});
}

TEST_F(SearcherTest, VectorOnlyHitWhoseNameHoldsEveryTermReadsFilename) {
    // Not a keyword hit: the full-text row was never written.
    const auto id = catalog->pool().write([&](Connection& db) {
        db.execute("INSERT INTO files (drive_id, path, name, modified) VALUES (?, 'Sunset Beach.jpg', 'Sunset Beach.jpg', ?)",
                   {drive, old});
        return db.lastInsertRowId();
    });
    addVector(id, at(0.6f));
    const auto results = searcher.search("sunset beach");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].why, "filename");
    // First vector rank with the name boost: 0.8/61 × 1.5 ≈ 0.0197, and the reason reads
    // "filename" though no keyword matched.
    EXPECT_DOUBLE_EQ(results[0].score, 0.8 / 61 * 1.5);
}

TEST_F(SearcherTest, ManyKeywordHitsLetOnlyFiveVectorHitsIn) {
    std::vector<std::int64_t> vectorOnly;
    for (int i = 0; i < 8; ++i) file("report " + std::to_string(i) + ".txt");
    for (int i = 0; i < 7; ++i) {
        vectorOnly.push_back(file("v" + std::to_string(i) + ".jpg"));
        // Similarities 0.90, 0.88, down to 0.78, one per vector-only file.
        addVector(vectorOnly.back(), at(0.9f - 0.02f * float(i)));
    }
    auto results = searcher.search("report");
    // Eight keyword hits plus exactly five vector-only files, the five most similar.
    EXPECT_EQ(results.size(), 13u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(find(results, vectorOnly[std::size_t(i)]).why, "similar");

    // With seven keyword hits only vectors near the best one join.
    execute("DELETE FROM files WHERE name = 'report 7.txt'");
    results = searcher.search("report");
    EXPECT_EQ(results.size(), 7u + 3u);  // 0.90, 0.88 and 0.86

    // With none, every vector hit joins.
    results = searcher.search("nothing");
    EXPECT_EQ(results.size(), 7u);
}

TEST_F(SearcherTest, RecentAndMountedBoosts) {
    const auto mounted = addDrive("Desk", true);
    const struct {
        const char* name;
        double modified;
        std::int64_t drive;
        double factor;
    } cases[] = {
        {"old.txt", old, 0, 1.0},
        {"days364.txt", now - 364 * day, 0, 1.05},
        {"days366.txt", now - 366 * day, 0, 1.0},
        {"future.txt", now + day, 0, 1.05},
        {"plugged.txt", old, mounted, 1.03},
        {"both.txt", now - day, mounted, 1.05 * 1.03},
    };
    for (const auto& c : cases) file(c.name, c.modified, c.drive);
    const auto results = searcher.search("");
    ASSERT_EQ(results.size(), std::size(cases));
    // Each file's unboosted total is that of its rank in the filter-only leg.
    const auto hits = searcher.filterOnlyLeg(query({}));
    for (std::size_t r = 0; r < hits.size(); ++r) {
        const auto& result = find(results, hits[r].fileId);
        const auto& c = *std::find_if(std::begin(cases), std::end(cases), [&](const auto& c) { return result.file.name == c.name; });
        // The unboosted score at zero-based rank r is 1/(r+61). A file modified 364 days ago at
        // rank 0 gets 1/61 × 1.05; a mounted recent file gets 1.05 × 1.03.
        EXPECT_DOUBLE_EQ(result.score, 1.0 / (double(r) + 61) * c.factor) << c.name;
    }
}

// --- Filters

TEST_F(SearcherTest, ContradictoryFiltersGiveNoResultsAndNoError) {
    const auto other = addDrive("Vault");
    file("plan.txt");
    file("plan.txt", old, other);
    SearchFilters caller;
    caller.driveIds = {drive};
    // The typed "vault" contradicts the caller's drive filter, which yields empty results rather
    // than an error.
    EXPECT_TRUE(searcher.search("plan vault", caller).empty());
    EXPECT_EQ(searcher.search("plan", caller).size(), 1u);
    EXPECT_EQ(searcher.search("plan").size(), 2u);
}

TEST_F(SearcherTest, UnpluggedDriveIsFoundLikeAPluggedInOne) {
    const auto plugged = addDrive("Desk", true, "/media/desk");
    const auto a = file("trip.mov"), b = file("trip.mov", old, plugged);
    const auto results = searcher.search("trip");
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(find(results, a).drive.name, "Archive");
    EXPECT_FALSE(find(results, a).drive.isMounted);
    EXPECT_EQ(results[0].id(), b);  // only the mounted boost sets them apart
}

TEST(SearcherMerge, NarrowsAndJoinsTheFilters) {
    SearchFilters q, c;
    // Drive ids intersect, here to {2}. Kinds come from the side that sets them, and extensions
    // join as a union.
    q.driveIds = {1, 2};
    c.driveIds = {2, 3};
    q.exts = {"jpg"};
    c.exts = {"png"};
    q.folderPrefix = "typed";
    c.folderPrefix = "bar";
    q.modifiedAfter = dateFromSeconds(10);
    c.modifiedAfter = dateFromSeconds(20);
    c.modifiedBefore = dateFromSeconds(30);
    q.kinds = {FileKind::image};
    q.mediaWords = {MediaWord{MediaWord::What::camera("fx3"), "fx3"}};
    c.mediaWords = {MediaWord{MediaWord::What::camera("fx3"), "fx3"}, MediaWord{MediaWord::What::camera("a7"), "a7"}};
    c.mountedOnly = true;
    auto merged = Searcher::merge(q, c);
    EXPECT_EQ(merged.driveIds, (std::set<std::int64_t>{2}));
    EXPECT_EQ(merged.kinds, (std::set<FileKind>{FileKind::image}));
    EXPECT_EQ(merged.exts, (std::set<std::string>{"jpg", "png"}));
    // The caller's folder wins, and the later modifiedAfter of the two is kept.
    EXPECT_EQ(merged.folderPrefix, "bar");
    EXPECT_EQ(merged.modifiedAfter, dateFromSeconds(20));
    EXPECT_EQ(merged.modifiedBefore, dateFromSeconds(30));
    // The fx3 word present on both sides appears once, so two words remain.
    EXPECT_EQ(merged.mediaWords.size(), 2u);
    EXPECT_TRUE(merged.mountedOnly);
    EXPECT_FALSE(merged.impossible);

    c.driveIds = {3};
    // Disjoint drive sets, or disjoint kind sets, mark the merge impossible instead of matching
    // everything.
    EXPECT_TRUE(Searcher::merge(q, c).impossible);
    c.driveIds = {};
    c.kinds = {FileKind::video};
    EXPECT_TRUE(Searcher::merge(q, c).impossible);
}

// --- Vector leg

TEST_F(SearcherTest, ScanKeepsTheBestAboveTheMinimumAndTheFirstReadOnTies) {
    const auto low = file("low.jpg"), edge = file("edge.jpg");
    addVector(low, at(0.17f));
    addVector(edge, at(0.18f));
    std::vector<std::int64_t> tied;
    for (int i = 0; i < 3; ++i) {
        tied.push_back(file("tie" + std::to_string(i) + ".jpg"));
        addVector(tied.back(), at(0.5f));
    }
    const auto top = file("top.jpg");
    addVector(top, at(0.7f));
    const std::vector<float> axis{1, 0, 0, 0};

    // The minimum is inclusive, so 0.18 is kept while 0.17 is dropped. Results run best first.
    auto hits = searcher.scan("mobileclip-s0", axis, 0.18, {});
    ASSERT_EQ(hits.size(), 5u);
    EXPECT_EQ(hits.front().fileId, top);
    EXPECT_EQ(hits.back().fileId, edge);

    // Caps the number of hits kept. Among the three ties at 0.5, the first one read is kept.
    searcher.vectorCandidates = 2;
    hits = searcher.scan("mobileclip-s0", axis, 0.18, {});
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].fileId, top);
    EXPECT_EQ(hits[1].fileId, tied[0]);

    // Empty when the minimum is above every score, when the model has no rows, or when the filters
    // are impossible.
    EXPECT_TRUE(searcher.scan("mobileclip-s0", axis, 0.8, {}).empty());
    EXPECT_TRUE(searcher.scan("onnx-sentence-en-v1", axis, 0.1, {}).empty());
    SearchFilters impossible;
    impossible.impossible = true;
    EXPECT_TRUE(searcher.scan("mobileclip-s0", axis, 0.1, impossible).empty());
}

TEST_F(SearcherTest, ScanOverSeveralSlicesKeepsTheBestAndTheFirstReadOnTies) {
    // Ids far apart put the rows in different slices of the scan.
    const auto fileAt = [&](std::int64_t id, const std::string& name) {
        execute("INSERT INTO files (id, drive_id, path, name, ext, kind) VALUES (?, ?, ?, ?, 'jpg', 'image')",
                {id, drive, name, name});
        return id;
    };
    std::vector<std::int64_t> tied;
    // Inserted in mixed id order, yet the kept ties are the three smallest ids, so across slices
    // "first read" means ascending id.
    for (std::int64_t id : {70'000, 10, 40'000, 20, 69'000, 41'000}) {
        tied.push_back(fileAt(id, "tie" + std::to_string(id) + ".jpg"));
        addVector(id, at(0.5f));
    }
    const auto best = fileAt(65'000, "best.jpg");
    addVector(best, at(0.9f));
    std::sort(tied.begin(), tied.end());

    searcher.vectorCandidates = 4;
    const auto hits = searcher.scan("mobileclip-s0", std::vector<float>{1, 0, 0, 0}, 0.18, {});
    std::vector<std::int64_t> got;
    for (const auto& hit : hits) got.push_back(hit.fileId);
    EXPECT_EQ(got, (std::vector<std::int64_t>{best, tied[0], tied[1], tied[2]}));
}

TEST_F(SearcherTest, DamagedAndOtherLengthVectorsAreNeverRead) {
    const auto shortBlob = file("short.jpg"), longer = file("longer.jpg"), good = file("good.jpg"), empty = file("empty.jpg");
    // A blob whose byte length disagrees with dims, vectors of another length, and an empty blob
    // are all skipped without error.
    addVector(shortBlob, {1, 0}, "mobileclip-s0", 4);  // claims 4 floats, holds 2
    addVector(longer, {1, 0, 0, 0, 0, 0, 0, 0});       // another model size
    execute("INSERT INTO embeddings (file_id, vector, dims, model) VALUES (?, x'', 4, 'mobileclip-s0')", {empty});
    addVector(good, at(0.9f));
    const auto hits = searcher.scan("mobileclip-s0", std::vector<float>{1, 0, 0, 0}, 0.18, {});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].fileId, good);
}

TEST_F(SearcherTest, VectorLegInterleavesModelsWithTheirOwnMinimum) {
    std::vector<std::int64_t> pictures;
    // Image hits at 0.9, 0.8 and 0.7. The sentence model's own minimum lies between 0.44 and 0.46,
    // so only one sentence hit passes.
    for (float s : {0.9f, 0.8f, 0.7f}) {
        pictures.push_back(file("p" + std::to_string(pictures.size()) + ".jpg"));
        addVector(pictures.back(), at(s));
    }
    const auto sentenceHit = file("s.txt"), sentenceLow = file("low.txt");
    addVector(sentenceHit, at(0.46f), "onnx-sentence-en-v1");
    addVector(sentenceLow, at(0.44f), "onnx-sentence-en-v1");

    const auto hits = searcher.vectorLeg(query({"boats"}));
    std::vector<std::int64_t> order;
    for (const auto& hit : hits) order.push_back(hit.fileId);
    // The models are interleaved rank by rank: image first, sentence first, then the remaining
    // image hits.
    EXPECT_EQ(order, (std::vector{pictures[0], sentenceHit, pictures[1], pictures[2]}));
    EXPECT_EQ(sentence->texts, std::vector<std::string>{"boats"});

    // A null encoder drops that model's part of the leg. With no terms the leg embeds nothing,
    // which is why the sentence texts grow only to two.
    Searcher withoutImages{catalog, {nullptr, sentence}, clock};
    EXPECT_EQ(withoutImages.vectorLeg(query({"boats"})).size(), 1u);
    EXPECT_TRUE(withoutImages.vectorLeg(query({})).empty());
    EXPECT_EQ(sentence->texts.size(), 2u);
}

TEST_F(SearcherTest, PhrasesAndIdentifiersSkipTheVectorLeg) {
    file("IMG_0042.jpg");
    // An identifier or a quoted phrase skips embedding altogether.
    searcher.search("img_0042");
    searcher.search("\"blue boat\"");
    EXPECT_TRUE(image->texts.empty());
}

// --- Moments and media lines

class SearcherMoments : public SearcherTest {
protected:
    // A one-second speech segment starting at t0, with the same text put into the file's full-text
    // content so it becomes a keyword hit.
    void addSpeech(std::int64_t id, double t0, const std::string& text) {
        execute("INSERT INTO speech (file_id, t0, t1, text) VALUES (?, ?, ?, ?)", {id, t0, t0 + 1, text});
        setFTS(id, "content", text);
    }
    void addScene(std::int64_t id, double t, const std::string& tags) {
        execute("INSERT INTO scenes (file_id, t, tags) VALUES (?, ?, ?)", {id, t, tags});
    }
};

TEST_F(SearcherMoments, SpeechWinsUnlessTheSceneHoldsMoreWords) {
    const auto said = file("clip1.mov"), seen = file("clip2.mov"), named = file("lighthouse.mov");
    addSpeech(said, 65, "look at the lighthouse");
    addScene(said, 10, "lighthouse");
    addSpeech(seen, 30, "a lighthouse");
    addScene(seen, 3725, "lighthouse at night");
    addSpeech(named, 5, "lighthouse");

    auto results = searcher.search("lighthouse");
    // Speech beats a scene holding the same single word. Times print as m:ss, so 65 seconds reads
    // 1:05.
    EXPECT_EQ(find(results, said).why, "said at 1:05: \u201Clook at the lighthouse\u201D");
    EXPECT_EQ(find(results, said).sceneTime, 65);
    // A name match keeps "filename" as the reason and sets no scene time.
    EXPECT_EQ(find(results, named).why, "filename");
    EXPECT_FALSE(find(results, named).sceneTime);

    results = searcher.search("lighthouse night");
    // The scene tags hold both words while the speech holds one, so the scene wins. 3725 seconds
    // prints as 1:02:05.
    EXPECT_EQ(find(results, seen).why, "scene at 1:02:05: lighthouse at night");
    EXPECT_EQ(find(results, seen).sceneTime, 3725);
}

TEST_F(SearcherMoments, StopWordsAndSingleLettersLookForNoMoment) {
    const auto clip = file("clip.mov");
    addSpeech(clip, 5, "a the x");
    const auto results = searcher.search("the x");
    ASSERT_EQ(results.size(), 1u);
    // With only stop words and single letters there is no moment, and the reason falls back to a
    // text excerpt.
    EXPECT_EQ(results[0].why.rfind("text: ", 0), 0u);
}

TEST(SearcherExcerpt, CutsLongLinesAroundTheFirstWord) {
    const std::vector<std::string> words{"needle"};
    std::string line(200, 'x');
    line.replace(100, 6, "NEEDLE");
    // 200 characters with the match at 100: the excerpt is 80 characters starting 25 before the
    // match, at 75, with an ellipsis at each cut end.
    EXPECT_EQ(Searcher::excerpt(line, words), "\u2026" + line.substr(75, 80) + "\u2026");

    std::string shortish(81, 'y');
    shortish.replace(10, 6, "needle");
    // Starting 25 before position 10 would fall before the start, so the window begins at 0 and
    // only its tail is cut.
    EXPECT_EQ(Searcher::excerpt(shortish, words), shortish.substr(0, 80) + "\u2026");

    EXPECT_EQ(Searcher::excerpt(std::string(80, 'z'), words), std::string(80, 'z'));
    // Without a match the line is cut to its first 80 characters and gets no ellipsis.
    EXPECT_EQ(Searcher::excerpt(std::string(120, 'z'), words), std::string(80, 'z'));
    // Characters, not bytes.
    std::string accents;
    for (int i = 0; i < 90; ++i) accents += "\u00E9";
    // 90 two-byte é then the match at character 90: the window starts at character 65, leaving 25
    // é and "needle" after a leading ellipsis.
    EXPECT_EQ(Searcher::excerpt(accents + "needle", words), "\u2026" + accents.substr(0, 2 * 90).substr(2 * 65) + "needle");
}

TEST_F(SearcherMoments, PeopleInPhotosAndClips) {
    const auto anna = catalog->pool().write([&](Connection& db) {
        db.execute("INSERT INTO people (name, created) VALUES ('Anna', 0)");
        return db.lastInsertRowId();
    });
    const auto photo = file("harbour/p.jpg"), clip = file("harbour/c.mov"), named = file("harbour.mov");
    for (auto [id, t] : {std::pair{photo, std::optional<double>()}, {clip, 3725.0}, {named, 12.0}}) {
        // Face state 1 is one that the person filter accepts. t is null for the photo and a time
        // for both clips.
        execute("INSERT INTO faces (file_id, drive_id, t, x, y, w, h, quality, model, vector, person_id, state) "
                "VALUES (?, ?, ?, 0, 0, 1, 1, 1, 'm', x'00', ?, 1)",
                {id, drive, t, anna});
    }
    file("harbour/nobody.jpg");
    // "anna" becomes a person filter, so the faceless nobody.jpg is left out despite matching
    // harbour.
    const auto results = searcher.search("anna harbour");
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(find(results, photo).why, "Anna is in this photo");
    EXPECT_FALSE(find(results, photo).sceneTime);
    // A face with a time gives a clip reason and sets the scene time to it.
    EXPECT_EQ(find(results, clip).why, "Anna seen at 1:02:05");
    EXPECT_EQ(find(results, clip).sceneTime, 3725);
    EXPECT_EQ(find(results, named).why, "filename");
    // A filename reason still wins, but the face time fills sceneTime.
    EXPECT_EQ(find(results, named).sceneTime, 12);
}

TEST_F(SearcherMoments, MediaLinesOnPhotosAndVideosThatHaveFacts) {
    const auto clip = file("dive.mov"), bare = file("dive2.mov");
    execute("UPDATE files SET width = 3840, height = 2160 WHERE id = ?", {clip});
    execute("INSERT INTO media_info (file_id, model, fps) VALUES (?, 'FX3', 25)", {clip});
    const auto results = searcher.search("dive");
    // The line joins the model with the resolution and frame rate: 3840×2160 at 25 fps reads "4K
    // 25p". A file with no facts gets no line.
    EXPECT_EQ(find(results, clip).mediaLine, "FX3 \u00B7 4K 25p");
    EXPECT_FALSE(find(results, bare).mediaLine);
}

// --- Cancellation

TEST_F(SearcherTest, CancelledReadStopsItsStatementAndFreesTheConnection) {
    std::stop_source source;
    int rows = 0;
    const auto endless = "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT x FROM n";
    EXPECT_THROW(cancellableRead(catalog->pool(), source.get_token(),
                                 [&](Connection& db) {
                                     db.forEach(endless, {}, [&](const Row&) {
                                         // Stops after the tenth row. The running statement is
                                         // interrupted and surfaces as DatabaseError.
                                         if (++rows == 10) source.request_stop();
                                     });
                                 }),
                 DatabaseError);
    EXPECT_LT(rows, 10'000);
    // The connection went back without its handler: a long read runs to its end.
    const auto count = catalog->pool().read([](Connection& db) {
        return db.fetchScalar<std::int64_t>(
            "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 100000) SELECT count(*) FROM n");
    });
    EXPECT_EQ(count, 100000);
    // A token that is already stopped gives SearchCancelled rather than a result.
    EXPECT_THROW(cancellableRead(catalog->pool(), source.get_token(), [](Connection&) { return 0; }), SearchCancelled);
}

TEST_F(SearcherTest, OverlappingSearchesAreIndependent) {
    const auto boat = file("boat.jpg");
    addVector(boat, at(0.9f));
    std::latch embedding(1), newerDone(1);
    image->onEmbed = [&, first = true]() mutable {
        // Only the first embed call blocks. Without the flag the newer search would block too, and
        // neither could finish.
        if (!std::exchange(first, false)) return;
        embedding.count_down();
        newerDone.wait();
    };
    // The older search is held inside its vector leg while the newer one runs to its end.
    auto older = std::async(std::launch::async, [&] { return searcher.search("boat"); });
    // Waits until the older search is inside its vector leg before the newer search starts.
    embedding.wait();
    const auto newer = searcher.search("boat");
    newerDone.count_down();
    EXPECT_EQ(ids(newer), std::vector{boat});
    EXPECT_EQ(ids(older.get()), std::vector{boat});
}

TEST_F(SearcherTest, CallerCanCancelASearch) {
    file("boat.jpg");
    std::stop_source stop;
    image->onEmbed = [&] { stop.request_stop(); };
    // The stop is requested during embedding, so search throws SearchCancelled instead of
    // returning results.
    EXPECT_THROW(searcher.search("boat", std::nullopt, stop.get_token()), SearchCancelled);
    // Clears the hook so the next search, which passes no token, runs to its end.
    image->onEmbed = nullptr;
    EXPECT_EQ(searcher.search("boat").size(), 1u);
}

} // namespace
