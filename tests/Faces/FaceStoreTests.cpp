#include "PebblenookCore/Faces/FaceIndex.hpp"

#include "Faces/FaceRows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace pebblenook::test {
namespace {

namespace fs = std::filesystem;

// A unit vector from its non-zero components (axis, value).
std::vector<float> along(std::initializer_list<std::pair<int, float>> components) {
    std::vector<float> vector(FaceIndex::dimensions, 0.0f);
    for (const auto& [axis, value] : components) vector[std::size_t(axis)] = value;
    return vector;
}

// What a vector reads back as from its stored blob.
std::vector<float> roundTrip(const std::vector<float>& vector) { return *FaceIndex::decode(FaceIndex::encode(vector)); }

FoundFace face(FaceRect box, std::vector<float> vector, std::optional<double> t = std::nullopt,
               float quality = 0.5f) {
    FoundFace found;
    found.t = t;
    found.box = box;
    found.quality = quality;
    found.vector = std::move(vector);
    found.crop = platform::Picture{112, 112, std::vector<std::uint8_t>(112 * 112 * 3, 128)};
    return found;
}

class FaceStore : public FaceCatalog {
protected:
    std::int64_t drive = addDrive("Photos");
    std::int64_t file = addFile(drive, "a.jpg");

    struct Stored {
        std::int64_t id;
        double x;
        std::optional<double> t;
        std::optional<std::int64_t> person;
        int state;
        std::vector<float> vector;
    };
    std::vector<Stored> faces() {
        return catalog->pool().read([&](Connection& db) {
            std::vector<Stored> out;
            db.forEach("SELECT id, x, t, person_id, state, vector FROM faces WHERE file_id = ? ORDER BY id", {file},
                       [&](const Row& row) {
                           out.push_back({row.get<std::int64_t>("id"), row.get<double>("x"),
                                          row.optional<double>("t"), row.optional<std::int64_t>("person_id"),
                                          row.get<int>("state"),
                                          FaceIndex::decode(row.get<BlobBytes>("vector")).value_or(std::vector<float>{})});
                       });
            return out;
        });
    }
    std::vector<std::int64_t> ids() {
        std::vector<std::int64_t> out;
        for (const auto& stored : faces()) out.push_back(stored.id);
        return out;
    }
    int passFaces() { return int(count("SELECT pass_faces FROM files WHERE id = " + std::to_string(file))); }
    bool hasCrop(std::int64_t id) { return fs::exists(catalog->paths().faceURL(id)); }
    void store(std::vector<FoundFace> found, bool fromPreview) { catalog->storeFaces(test::fileRow(*catalog, file), found, fromPreview); }
};

TEST_F(FaceStore, AFileReadAfterItsPreviewKeepsTheFacesItFindsAgainAndAddsTheRest) {
    store({face({0.1, 0.1, 0.2, 0.2}, tilted(1, 1)), face({0.6, 0.1, 0.2, 0.2}, tilted(1, 2))}, true);
    EXPECT_EQ(passFaces(), 3);
    const auto preview = ids();
    ASSERT_EQ(preview.size(), 2u);
    const auto person = addPerson("Ada");
    execute("UPDATE faces SET person_id = ?, state = 1, cluster = NULL WHERE id = ?", {person, preview[1]});

    // The full picture finds both again, a little moved, and a third face.
    store({face({0.62, 0.12, 0.2, 0.2}, tilted(0.6f, 3)), face({0.3, 0.6, 0.2, 0.2}, tilted(0.6f, 4)),
           face({0.11, 0.1, 0.2, 0.2}, tilted(0.6f, 5))},
          false);
    EXPECT_EQ(passFaces(), 1);
    const auto stored = faces();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].id, preview[0]);
    EXPECT_DOUBLE_EQ(stored[0].x, 0.11);
    EXPECT_EQ(stored[0].vector, roundTrip(tilted(0.6f, 5)));
    EXPECT_EQ(stored[1].id, preview[1]);
    EXPECT_DOUBLE_EQ(stored[1].x, 0.62);
    EXPECT_EQ(stored[1].person, person);
    EXPECT_EQ(stored[1].state, 1);
    EXPECT_GT(stored[2].id, preview[1]);
    const auto added = placement(stored[2].id);
    EXPECT_TRUE(added.person || added.cluster);
    for (const auto& face : stored) EXPECT_TRUE(hasCrop(face.id)) << face.id;
}

TEST_F(FaceStore, AnsweredPreviewFacesOutliveTheFullReadingAndTheOthersGoWithTheirPictures) {
    store({face({0.1, 0.1, 0.2, 0.2}, tilted(1, 1)), face({0.6, 0.1, 0.2, 0.2}, tilted(1, 2)),
           face({0.3, 0.6, 0.2, 0.2}, tilted(1, 3))},
          true);
    const auto preview = ids();
    const auto person = addPerson("Ada");
    execute("UPDATE faces SET person_id = ?, state = 1 WHERE id = ?", {person, preview[0]});
    reject(preview[1], person);

    store({}, false);
    EXPECT_EQ(ids(), (std::vector<std::int64_t>{preview[0], preview[1]}));
    EXPECT_EQ(passFaces(), 1);  // the kept faces count
    EXPECT_TRUE(hasCrop(preview[0]));
    EXPECT_FALSE(hasCrop(preview[2]));
}

TEST_F(FaceStore, EveryOtherReadingReplacesAllFacesAnsweredOnesIncluded) {
    const struct {
        const char* name;
        bool firstFromPreview;
        bool secondFromPreview;
        int pass;
    } cases[] = {{"a second preview reading", true, true, 3}, {"a reading after a change", false, false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store({face({0.1, 0.1, 0.2, 0.2}, tilted(1, 1))}, c.firstFromPreview);
        const auto before = ids();
        execute("UPDATE faces SET person_id = ?, state = 1", {addPerson(c.name)});
        // A face of another file after it, so that the new row cannot take the freed id.
        addFace({addFile(drive, std::string(c.name) + ".jpg"), drive, tilted(0, 2)});
        store({face({0.1, 0.1, 0.2, 0.2}, tilted(1, 1))}, c.secondFromPreview);
        const auto after = ids();
        ASSERT_EQ(after.size(), 1u);
        EXPECT_NE(after[0], before[0]);
        EXPECT_FALSE(placement(after[0]).person);
        EXPECT_EQ(passFaces(), c.pass);
        EXPECT_FALSE(hasCrop(before[0]));
        store({}, false);
    }
}

TEST_F(FaceStore, NothingFoundAndNothingStoredWritesOnlyThePass) {
    catalog->pool().write([&](Connection& db) {
        std::scoped_lock guard(catalog->faceIndex().lock);
        catalog->faceIndex().loadIfNeeded(db);
    });
    store({}, false);
    EXPECT_EQ(passFaces(), 2);
    store({}, true);
    EXPECT_EQ(passFaces(), 3);
    EXPECT_TRUE(catalog->faceIndex().loaded);

    // A removed face resets the index so that it never scores a face that is gone.
    store({face({0.1, 0.1, 0.2, 0.2}, tilted(1, 1))}, false);
    EXPECT_TRUE(catalog->faceIndex().loaded);
    store({}, false);
    EXPECT_FALSE(catalog->faceIndex().loaded);
}

// The re-reading of unanswered faces sends a file back while a reading of it, begun before,
// runs: that reading stores nothing, and the file stays to do with what it had.
TEST_F(FaceStore, AReadingBegunBeforeAReReadingStoresNothing) {
    store({face({0.1, 0.1, 0.2, 0.2}, tilted(1, 1))}, true);
    ASSERT_EQ(passFaces(), 3);
    const auto before = ids();
    const auto generation = catalog->faceDataGeneration();
    const auto read = test::fileRow(*catalog, file);
    EXPECT_EQ(catalog->relookUnansweredFaces(), 1);
    const std::vector<FoundFace> found{face({0.6, 0.1, 0.2, 0.2}, tilted(1, 2))};
    catalog->storeFaces(read, found, false, generation);
    EXPECT_EQ(passFaces(), 0);
    EXPECT_EQ(ids(), before);
}

TEST_F(FaceStore, AFileDroppedFromTheCatalogueStoresNothing) {
    execute("DELETE FROM files WHERE id = ?", {file});
    EXPECT_NO_THROW(store({face({0.1, 0.1, 0.2, 0.2}, tilted(1, 1))}, false));
    EXPECT_EQ(count("SELECT count(*) FROM faces"), 0);
}

TEST_F(FaceStore, PhotoFacesPairByTheBestOverlapAndVideoFacesByTheBestVector) {
    const std::vector<Catalog::StoredFace> old = {{10, {0.1, 0.1, 0.2, 0.2}, along({{1, 1}})},
                                                  {11, {0.5, 0.5, 0.2, 0.2}, along({{2, 1}})},
                                                  {12, {0.8, 0.8, 0.1, 0.1}, {}}};
    const struct {
        const char* name;
        std::vector<FoundFace> found;
        std::map<std::size_t, std::int64_t> pairs;
    } cases[] = {
        {"the higher overlap wins the stored face; the other has none left",
         {face({0.15, 0.1, 0.2, 0.2}, {}), face({0.11, 0.1, 0.2, 0.2}, {})},
         {{1, 10}}},
        {"an overlap under 0.3 is no pair; a stored face without a vector still pairs by its box",
         {face({0.25, 0.1, 0.2, 0.2}, {}), face({0.8, 0.8, 0.1, 0.1}, {})},
         {{1, 12}}},
        {"equal video products go to the first face found; the next takes another at 0.45",
         {face({0, 0, 1, 1}, along({{1, 0.6f}, {3, 0.8f}}), 1.0),
          face({0, 0, 1, 1}, along({{1, 0.6f}, {2, 0.45f}, {4, std::sqrt(1 - 0.36f - 0.2025f)}}), 2.0),
          face({0, 0, 1, 1}, along({{3, 1}}), 3.0)},
         {{0, 10}, {1, 11}}},
        {"a video face pairs from 0.45 only, never with a stored face without a vector, never by its box",
         {face({0.5, 0.5, 0.2, 0.2}, along({{2, 0.44f}, {5, std::sqrt(1 - 0.44f * 0.44f)}}), 1.0),
          face({0.8, 0.8, 0.1, 0.1}, along({{1, 1}}), 2.0),
          face({0, 0, 1, 1}, std::vector<float>(511, 0.05f), 3.0)},
         {{1, 10}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Catalog::matchFaces(old, c.found), c.pairs);
    }
    EXPECT_TRUE(Catalog::matchFaces({}, cases[0].found).empty());
}

TEST_F(FaceStore, FacesLeftUnplacedByAFailedPlacingArePlacedLater) {
    // The second placement of the file fails: the database refuses a second group.
    execute("CREATE TRIGGER one_group BEFORE UPDATE OF cluster ON faces "
            "WHEN (SELECT count(*) FROM faces WHERE cluster IS NOT NULL) >= 1 BEGIN SELECT RAISE(ABORT, 'full'); END");
    EXPECT_THROW(store({face({0.1, 0.1, 0.2, 0.2}, tilted(1, 1)), face({0.5, 0.1, 0.2, 0.2}, tilted(0, 1)),
                        face({0.1, 0.5, 0.2, 0.2}, tilted(0, 2))},
                       false),
                 std::exception);
    const auto stored = ids();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(passFaces(), 1);
    EXPECT_TRUE(placement(stored[0]).cluster);
    EXPECT_FALSE(placement(stored[1]).cluster);
    EXPECT_FALSE(placement(stored[2]).cluster);

    execute("DROP TRIGGER one_group");
    EXPECT_EQ(catalog->placeUnplacedFaces(1), 1);
    EXPECT_EQ(placement(stored[1]).cluster, stored[1]);
    EXPECT_FALSE(placement(stored[2]).cluster);
    EXPECT_EQ(catalog->placeUnplacedFaces(10), 1);
    EXPECT_EQ(placement(stored[2]).cluster, stored[2]);
    EXPECT_EQ(catalog->placeUnplacedFaces(10), 0);
}

TEST_F(FaceStore, AnUnplacedFaceWithADamagedVectorFoundsItsOwnGroup) {
    const auto id = addFace({file, drive, tilted(1, 1)});
    execute("UPDATE faces SET vector = x'0102' WHERE id = ?", {id});
    EXPECT_EQ(catalog->placeUnplacedFaces(10), 1);
    EXPECT_EQ(placement(id).cluster, id);
}

} // namespace
} // namespace pebblenook::test
