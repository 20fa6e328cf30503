#include "PebblenookCore/Catalog/StagedPictures.hpp"
#include "PebblenookCore/Platform/ImageFiles.hpp"

#include "Support/CatalogFixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace pebblenook::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

platform::Picture grey(int width, int height) {
    return {width, height, std::vector<std::uint8_t>(std::size_t(width * height * 3), 120)};
}

class SceneStore : public CatalogFixture {
protected:
    std::int64_t drive = addDrive("Disk");
    std::int64_t clip = addFile(drive, "clips/dog.mp4");

    std::vector<std::string> tagRows() {
        std::vector<std::string> rows;
        catalog->pool().read([&](Connection& db) {
            db.forEach("SELECT tag, confidence, source FROM tags WHERE file_id = ? ORDER BY tag", {clip},
                       [&](const Row& row) {
                           char confidence[16];
                           std::snprintf(confidence, sizeof confidence, "%.2f", row.get<double>("confidence"));
                           rows.push_back(row.get<std::string>("tag") + " " + confidence + " " +
                                          row.get<std::string>("source"));
                       });
        });
        return rows;
    }
    std::string text(const std::string& sql) {
        return catalog->pool().read([&](Connection& db) {
            return db.fetchScalar<std::string>(sql, {clip}).value_or("<none>");
        });
    }
    std::int64_t pass(const std::string& column) {
        return count("SELECT " + column + " FROM files WHERE id = " + std::to_string(clip));
    }
    fs::path folder() const { return catalog->paths().thumbs() / std::to_string(drive); }
};

TEST_F(SceneStore, KeepsScenesTheirPicturesTagsAndText) {
    execute("INSERT INTO tags(file_id, tag, confidence, source) VALUES (?, 'grass', 0.8, 'vision')", {clip});
    execute("UPDATE files SET pass_vec = 1 WHERE id = ?", {clip});
    fs::create_directories(folder());
    // Another file's picture whose name starts with this file's id.
    const auto neighbour = folder() / (std::to_string(clip) + "3_s100.jpg");
    std::ofstream(neighbour) << "x";
    std::ofstream(folder() / (std::to_string(clip) + "_s9000.jpg")) << "old";

    SceneResult result;
    result.scenes = {{0.5, {"dog", "grass"}, "", grey(240, 135)}, {2.5, {"cat"}, "Hot dogs for sale", grey(100, 50)},
                     {4.0, {"cat", "sky"}, "", std::nullopt}};
    result.tagCount = {{"dog", 1}, {"cat", 1}, {"grass", 2}, {"sky", 3}};
    result.tagMax = {{"dog", 0.55f}, {"cat", 0.6f}, {"grass", 0.31f}, {"sky", 0.35f}};
    result.lines = {"EXIT", "Hot dogs for sale"};
    result.cameraTags = {"drone", "aerial", "dji"};
    catalog->storeScenes(fileRow(clip), result);

    EXPECT_THAT(catalog->scenes(clip), ElementsAre(SceneRow{0.5, "dog, grass", ""}, SceneRow{2.5, "cat", "Hot dogs for sale"},
                                                   SceneRow{4.0, "cat, sky", ""}));
    // dog: one frame below 0.6; cat: one frame at 0.6; grass and sky: two frames or more.
    EXPECT_THAT(tagRows(), ElementsAre("aerial 1.00 camera", "cat 0.60 scene", "dji 1.00 camera", "drone 1.00 camera",
                                       "grass 0.80 vision", "sky 0.35 scene"));
    // Most confident first; words of equal confidence in any order.
    const auto words = text("SELECT tags FROM fts WHERE rowid = ?");
    EXPECT_THAT(words.substr(0, 17), ::testing::AnyOf("aerial dji drone ", "aerial drone dji ", "dji aerial drone ",
                                                       "dji drone aerial ", "drone aerial dji ", "drone dji aerial "));
    EXPECT_EQ(words.substr(17), "grass cat sky");
    EXPECT_EQ(text("SELECT content FROM text WHERE file_id = ?"), "EXIT\nHot dogs for sale");
    EXPECT_EQ(text("SELECT source FROM text WHERE file_id = ?"), "scene");
    EXPECT_EQ(count("SELECT chars FROM text WHERE file_id = " + std::to_string(clip)), 22);
    EXPECT_EQ(text("SELECT content FROM fts WHERE rowid = ?"), "EXIT\nHot dogs for sale");
    EXPECT_EQ(pass("pass_scene"), 1);
    EXPECT_EQ(pass("pass_vec"), 0);

    EXPECT_TRUE(fs::exists(folder() / (std::to_string(clip) + "_s500.jpg")));
    EXPECT_TRUE(fs::exists(folder() / (std::to_string(clip) + "_s2500.jpg")));
    EXPECT_FALSE(fs::exists(folder() / (std::to_string(clip) + "_s4000.jpg"))) << "a scene without a picture";
    EXPECT_FALSE(fs::exists(folder() / (std::to_string(clip) + "_s9000.jpg"))) << "old pictures go";
    EXPECT_TRUE(fs::exists(neighbour));
    EXPECT_EQ(platform::ImageFiles::size(catalog->paths().sceneURL(drive, clip, 0.5)),
              (platform::ImageFiles::Size{240, 135}));
}

TEST_F(SceneStore, AnEmptyResultClearsWhatTheLastScanStored) {
    execute("INSERT INTO tags(file_id, tag, confidence, source) VALUES (?, 'beach', 0.7, 'vision')", {clip});
    SceneResult first;
    first.scenes = {{1, {"sea"}, "", grey(64, 48)}};
    first.tagCount = {{"sea", 2}};
    first.tagMax = {{"sea", 0.9f}};
    first.lines = {"Welcome"};
    first.cameraTags = {"gopro", "action camera"};
    catalog->storeScenes(fileRow(clip), first);
    execute("UPDATE files SET pass_vec = 1 WHERE id = ?", {clip});

    catalog->storeScenes(fileRow(clip), SceneResult{});
    EXPECT_THAT(catalog->scenes(clip), IsEmpty());
    EXPECT_THAT(tagRows(), ElementsAre("beach 0.70 vision"));
    EXPECT_EQ(text("SELECT tags FROM fts WHERE rowid = ?"), "beach");
    EXPECT_EQ(text("SELECT content FROM text WHERE file_id = ?"), "Welcome") << "an empty text keeps the stored one";
    EXPECT_EQ(pass("pass_scene"), 2);
    EXPECT_EQ(pass("pass_vec"), 0);
    EXPECT_FALSE(fs::exists(catalog->paths().sceneURL(drive, clip, 1)));

    // Camera words alone are something to store.
    SceneResult drone;
    drone.cameraTags = {"drone", "aerial", "dji"};
    catalog->storeScenes(fileRow(clip), drone);
    EXPECT_EQ(pass("pass_scene"), 1);
    EXPECT_EQ(tagRows().size(), 4u);
}

TEST_F(SceneStore, KeepsThe40CommonestTagsAndCameraWordsOnce) {
    SceneResult result;
    for (int i = 0; i < 45; ++i) {
        const auto word = "w" + std::to_string(100 + i);
        result.tagCount[word] = 2 + i;
        result.tagMax[word] = 0.4f;
    }
    result.tagCount["w144"] = 50;
    result.cameraTags = {"w144", "w100", "gopro"};
    catalog->storeScenes(fileRow(clip), result);
    const auto rows = tagRows();
    ASSERT_EQ(rows.size(), 42u) << "40 frame words, then the camera words not among them";
    EXPECT_EQ(rows.front(), "gopro 1.00 camera");
    EXPECT_EQ(rows[1], "w100 1.00 camera") << "not among the 40 commonest: added as a camera word";
    EXPECT_EQ(rows[2], "w105 0.40 scene") << "the five rarest are dropped";
    EXPECT_EQ(rows.back(), "w144 0.40 camera") << "a kept word that is also a camera word";
}

TEST_F(SceneStore, OnScreenTextIsCutAtItsLimitInCharacters) {
    SceneResult result;
    std::string line;
    for (int i = 0; i < 20000; ++i) line += "\u00e9";
    result.lines = {line};
    catalog->storeScenes(fileRow(clip), result);
    EXPECT_EQ(count("SELECT chars FROM text WHERE file_id = " + std::to_string(clip)), 16384);
    EXPECT_EQ(text("SELECT content FROM text WHERE file_id = ?").size(), 2u * 16384);
}

TEST_F(SceneStore, AFailedWriteKeepsNothingOfTheStore) {
    SceneResult result;
    result.scenes = {{1, {"sea"}, "", grey(32, 18)}};
    EXPECT_FALSE(catalog->storeScenes(fileRow(999), result));
    EXPECT_EQ(count("SELECT count(*) FROM scenes"), 0);
    EXPECT_FALSE(fs::exists(catalog->paths().thumbs() / std::to_string(drive)));
    EXPECT_TRUE(fs::is_empty(StagedPictures::folder(catalog->paths())));
}

TEST_F(SceneStore, ScenesAndMatchesOfAVideoNeverScanned) {
    EXPECT_THAT(catalog->scenes(clip), IsEmpty());
    const std::vector<std::string> dog{"dog"};
    EXPECT_FALSE(catalog->sceneMatch(clip, dog));
    EXPECT_FALSE(catalog->sceneMatch(clip, {}));
}

} // namespace
} // namespace pebblenook::test
