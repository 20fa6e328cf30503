/*
 * Checks how the catalog stores one video's scene scan: scene rows, their pictures on disk, the
 * tags and full-text words they give, and the on-screen text. It also checks which earlier
 * pictures go and what a failure leaves. Each store stages the scan's pictures with
 * SceneWorker::stagePictures and hands them with the scan to storeScenes, as the scene pass does.
 * The tests read back the tables, the pass columns and the files under the drive's thumbnail
 * folder, and check that the staging folder is left empty.
 */
#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Catalog/StagedPictures.hpp"
#include "PebblenookCore/Database/DatabaseError.hpp"
#include "PebblenookCore/Platform/ImageFiles.hpp"
#include "PebblenookCore/Work/SceneWorker.hpp"

#include "Support/CatalogFixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace pebblenook::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

platform::Picture grey(int width, int height) {
    // A uniform picture of three bytes per pixel, every byte 120; only its size matters to the
    // tests.
    return {width, height, std::vector<std::uint8_t>(std::size_t(width * height * 3), 120)};
}

class SceneStore : public CatalogFixture {
protected:
    std::int64_t drive = addDrive("Disk");
    std::int64_t clip = addFile(drive, "clips/dog.mp4");

    // Formats each of the clip's tag rows as "tag confidence source", confidence to two decimals
    // and rows ordered by tag, so whole lists compare as strings.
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
    // Reads one pass column of the clip through `count`, which returns the query's single integer.
    std::int64_t pass(const std::string& column) {
        return count("SELECT " + column + " FROM files WHERE id = " + std::to_string(clip));
    }
    fs::path folder() const { return catalog->paths().thumbs() / std::to_string(drive); }
    // The path a scene picture at time `t` gets; in these tests its name is the file id, "_s" and
    // the time in milliseconds, e.g. 9.0 gives "_s9000.jpg".
    fs::path picture(double t) const { return catalog->paths().sceneURL(drive, clip, t); }
    // Stores `result` with its pictures staged as the scene pass stages them.
    bool store(const SceneResult& result, std::optional<FileRecord> row = std::nullopt) {
        // By default the clip's current record; an older or unknown record tests a store that must
        // be refused.
        const auto file = row ? *row : fileRow(clip);
        return catalog->storeScenes(file, result, SceneWorker::stagePictures(catalog->paths(), file, result));
    }
    // The pixel size of the scene picture at `t`; none when there is none.
    std::optional<platform::ImageFiles::Size> pictureSize(double t) const {
        if (!fs::exists(picture(t))) return std::nullopt;
        return platform::ImageFiles::size(picture(t));
    }
    // Scenes at `times`, each with a picture `width` pixels wide.
    static SceneResult scanned(std::initializer_list<double> times, int width) {
        SceneResult result;
        for (const double t : times) result.scenes.push_back({t, {"sea"}, "", grey(width, 20)});
        return result;
    }
};

// A vision tag and a set pass_vec are in place beforehand, to show which of them a store keeps.
TEST_F(SceneStore, KeepsScenesTheirPicturesTagsAndText) {
    execute("INSERT INTO tags(file_id, tag, confidence, source) VALUES (?, 'grass', 0.8, 'vision')", {clip});
    execute("UPDATE files SET pass_vec = 1 WHERE id = ?", {clip});
    fs::create_directories(folder());
    // Another file's picture whose name starts with this file's id.
    const auto neighbour = folder() / (std::to_string(clip) + "3_s100.jpg");
    // Its name begins with the clip's id followed by "3", so removing old pictures by name prefix
    // would also take it.
    std::ofstream(neighbour) << "x";
    ASSERT_TRUE(store(scanned({9.0}, 32)));
    ASSERT_TRUE(fs::exists(folder() / (std::to_string(clip) + "_s9000.jpg")));
    // Set again after the first store so the next store's reset of pass_vec to 0 is seen.
    execute("UPDATE files SET pass_vec = 1 WHERE id = ?", {clip});

    SceneResult result;
    result.scenes = {{0.5, {"dog", "grass"}, "", grey(240, 135)}, {2.5, {"cat"}, "Hot dogs for sale", grey(100, 50)},
                     {4.0, {"cat", "sky"}, "", std::nullopt}};
    result.tagCount = {{"dog", 1}, {"cat", 1}, {"grass", 2}, {"sky", 3}};
    result.tagMax = {{"dog", 0.55f}, {"cat", 0.6f}, {"grass", 0.31f}, {"sky", 0.35f}};
    result.lines = {"EXIT", "Hot dogs for sale"};
    result.cameraTags = {"drone", "aerial", "dji"};
    store(result);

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
    // "EXIT", a newline and "Hot dogs for sale" are 4 + 1 + 17 = 22 characters.
    EXPECT_EQ(count("SELECT chars FROM text WHERE file_id = " + std::to_string(clip)), 22);
    EXPECT_EQ(text("SELECT content FROM fts WHERE rowid = ?"), "EXIT\nHot dogs for sale");
    EXPECT_EQ(pass("pass_scene"), 1);
    // A new scan resets pass_vec to 0.
    EXPECT_EQ(pass("pass_vec"), 0);

    EXPECT_TRUE(fs::exists(folder() / (std::to_string(clip) + "_s500.jpg")));
    EXPECT_TRUE(fs::exists(folder() / (std::to_string(clip) + "_s2500.jpg")));
    EXPECT_FALSE(fs::exists(folder() / (std::to_string(clip) + "_s4000.jpg"))) << "a scene without a picture";
    EXPECT_FALSE(fs::exists(folder() / (std::to_string(clip) + "_s9000.jpg"))) << "old pictures go";
    EXPECT_TRUE(fs::exists(neighbour));
    EXPECT_EQ(platform::ImageFiles::size(catalog->paths().sceneURL(drive, clip, 0.5)),
              (platform::ImageFiles::Size{240, 135}));
}

// The earlier scan leaves scenes, a picture at 1 s, scene and camera tags and the text "Welcome",
// beside a vision tag that comes from elsewhere.
TEST_F(SceneStore, AnEmptyResultClearsWhatTheLastScanStored) {
    execute("INSERT INTO tags(file_id, tag, confidence, source) VALUES (?, 'beach', 0.7, 'vision')", {clip});
    SceneResult first;
    first.scenes = {{1, {"sea"}, "", grey(64, 48)}};
    first.tagCount = {{"sea", 2}};
    first.tagMax = {{"sea", 0.9f}};
    first.lines = {"Welcome"};
    first.cameraTags = {"gopro", "action camera"};
    store(first);
    execute("UPDATE files SET pass_vec = 1 WHERE id = ?", {clip});

    store(SceneResult{});
    EXPECT_THAT(catalog->scenes(clip), IsEmpty());
    // Scene and camera tags go but the vision tag stays, so the full-text tags read just "beach".
    EXPECT_THAT(tagRows(), ElementsAre("beach 0.70 vision"));
    EXPECT_EQ(text("SELECT tags FROM fts WHERE rowid = ?"), "beach");
    EXPECT_EQ(text("SELECT content FROM text WHERE file_id = ?"), "Welcome") << "an empty text keeps the stored one";
    // An empty scan sets pass_scene to 2, where a scan that stored something sets it to 1.
    EXPECT_EQ(pass("pass_scene"), 2);
    EXPECT_EQ(pass("pass_vec"), 0);
    EXPECT_FALSE(fs::exists(catalog->paths().sceneURL(drive, clip, 1)));

    // Camera words alone are something to store.
    SceneResult drone;
    drone.cameraTags = {"drone", "aerial", "dji"};
    store(drone);
    EXPECT_EQ(pass("pass_scene"), 1);
    // The vision tag plus the three camera words make four rows.
    EXPECT_EQ(tagRows().size(), 4u);
}

// Counts run 2 to 46 for w100 to w144, and w144 is raised to 50. The 40 commonest are w105 to
// w144, and w100 to w104 are dropped.
TEST_F(SceneStore, KeepsThe40CommonestTagsAndCameraWordsOnce) {
    SceneResult result;
    for (int i = 0; i < 45; ++i) {
        const auto word = "w" + std::to_string(100 + i);
        result.tagCount[word] = 2 + i;
        result.tagMax[word] = 0.4f;
    }
    result.tagCount["w144"] = 50;
    // w144 is among the kept words, so its row turns to source camera but keeps 0.40. w100 was
    // dropped, so it comes back as a camera word at 1.00, and gopro is new.
    result.cameraTags = {"w144", "w100", "gopro"};
    store(result);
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
    // Each "é" is two bytes in UTF-8, so 20000 of them make 40000 bytes.
    for (int i = 0; i < 20000; ++i) line += "\u00e9";
    result.lines = {line};
    store(result);
    // The cut is at 16384 characters, which is 32768 bytes, not at 16384 bytes.
    EXPECT_EQ(count("SELECT chars FROM text WHERE file_id = " + std::to_string(clip)), 16384);
    EXPECT_EQ(text("SELECT content FROM text WHERE file_id = ?").size(), 2u * 16384);
}

TEST_F(SceneStore, AFailedWriteKeepsNothingOfTheStore) {
    SceneResult result;
    result.scenes = {{1, {"sea"}, "", grey(32, 18)}};
    // File 999 does not exist, so the store returns false, writes no scene, creates no thumbnail
    // folder and leaves no staged picture.
    EXPECT_FALSE(store(result, fileRow(999)));
    EXPECT_EQ(count("SELECT count(*) FROM scenes"), 0);
    EXPECT_FALSE(fs::exists(catalog->paths().thumbs() / std::to_string(drive)));
    EXPECT_TRUE(fs::is_empty(StagedPictures::folder(catalog->paths())));
}

// The old pictures are found by the times stored with them, not by listing the drive's
// folder: exactly those of the scenes replaced go, and no other file's pictures.
TEST_F(SceneStore, AStoreRemovesExactlyThePicturesOfTheScenesItReplaces) {
    fs::create_directories(folder());
    const std::vector<fs::path> others{
        folder() / (std::to_string(clip) + "3_s1000.jpg"),  // file clip * 10 + 3
        catalog->paths().thumbURL(drive, clip), catalog->paths().frameURL(drive, clip, 0),
        catalog->paths().thumbs() / std::to_string(drive + 1) / (std::to_string(clip) + "_s1000.jpg")};
    for (const auto& path : others) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
    }
    // The first scan's pictures are 40 pixels wide, so any picture left over from it shows by its
    // width.
    ASSERT_TRUE(store(scanned({1.0, 2.5, 7.25}, 40)));
    ASSERT_EQ(pictureSize(7.25), (platform::ImageFiles::Size{40, 20}));

    // Only 2.5 is shared: 1.0 and 7.25 go, and 2.5 takes the newer 60-pixel picture.
    ASSERT_TRUE(store(scanned({2.5, 4.0}, 60)));
    EXPECT_FALSE(fs::exists(picture(1.0)));
    EXPECT_FALSE(fs::exists(picture(7.25)));
    EXPECT_EQ(pictureSize(2.5), (platform::ImageFiles::Size{60, 20})) << "the newer scan's picture of the same time";
    EXPECT_EQ(pictureSize(4.0), (platform::ImageFiles::Size{60, 20}));
    for (const auto& path : others) EXPECT_TRUE(fs::exists(path)) << path;

    // A scan of an earlier version of the file lands nowhere: the newer scan keeps its pictures.
    auto earlier = fileRow(clip);
    // One second earlier than the stored modification time is enough to refuse the scan.
    earlier.modified -= std::chrono::duration<double>(1);
    EXPECT_FALSE(store(scanned({2.5, 9.0}, 80), earlier));
    EXPECT_EQ(pictureSize(2.5), (platform::ImageFiles::Size{60, 20}));
    EXPECT_EQ(pictureSize(4.0), (platform::ImageFiles::Size{60, 20}));
    EXPECT_FALSE(fs::exists(picture(9.0)));
    EXPECT_TRUE(fs::is_empty(StagedPictures::folder(catalog->paths())));
}

// A scene picture that cannot be written or put in place is left out: the scan lands
// without it, the pictures of the scenes it replaced go, and it is not read again. One
// that cannot be put in place is told in the diagnostics log.
TEST_F(SceneStore, APictureThatFailsIsLeftOutAndTheScanLands) {
    struct Case {
        const char* name;
        // Spoils the scan's picture at 5 s, or every picture of it.
        std::function<void(SceneResult&)> spoil;
        std::function<void()> mend;
        bool othersPlaced;  // the scan's other pictures are in place
        bool notPlaced;     // staged, then refused by its place
    };
    const auto staging = StagedPictures::folder(catalog->paths());
    // An empty picture at 5 s can't be written; a file where the staging folder should be stops
    // every picture from being staged; a folder at the picture's path lets it be staged but not
    // put in place, which alone is logged.
    const std::vector<Case> cases{
        {"an empty picture", [](SceneResult& scan) { scan.scenes[2].image = platform::Picture{}; }, [] {}, true, false},
        {"the staging folder's name taken by a file",
         [&](SceneResult&) {
             fs::remove_all(staging);
             std::ofstream(staging) << "x";
         },
         [&] {
             fs::remove(staging);
             fs::create_directories(staging);
         },
         false, false},
        {"the picture's name taken by a folder", [&](SceneResult&) { fs::create_directories(picture(5.0) / "inside"); },
         [&] { fs::remove_all(picture(5.0)); }, true, true},
    };
    // Sends diagnostics to the fixture's temporary folder so the log can be read back.
    Diagnostics::shared().attach(dir.path(), "test");
    // Counts log lines reporting one picture not put in place for clips/dog.mp4; the count is
    // taken before and after each case so earlier cases' lines don't count.
    const auto notPlacedLines = [&] {
        std::ifstream in(dir.path() / Diagnostics::logName);
        int lines = 0;
        for (std::string line; std::getline(in, line);) {
            lines += line.find("scenes: 1 picture not put in place (") != std::string::npos &&
                     line.ends_with("): clips/dog.mp4");
        }
        return lines;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int linesBefore = notPlacedLines();
        execute("UPDATE files SET pass_scene = 0 WHERE id = ?", {clip});
        // Each case starts from a stored scan at 1 s and 2 s with 40-pixel pictures.
        ASSERT_TRUE(store(scanned({1.0, 2.0}, 40)));

        auto second = scanned({2.0, 3.0, 5.0}, 60);
        c.spoil(second);
        bool stored = false;
        EXPECT_NO_THROW(stored = store(second));
        // Read before `mend`, which removes whatever sits at the 5 s picture's path.
        const bool pictureAtFive = fs::is_regular_file(picture(5.0));
        c.mend();
        EXPECT_TRUE(stored);
        EXPECT_EQ(catalog->scenes(clip).size(), 3u);
        EXPECT_EQ(pass("pass_scene"), 1);
        EXPECT_FALSE(fs::exists(picture(1.0))) << "a picture of a scene replaced";
        EXPECT_FALSE(pictureAtFive);
        // When staging failed there are no pictures at all; the 2 s scene must not keep the
        // earlier 40-pixel one.
        const auto placed = c.othersPlaced ? std::optional(platform::ImageFiles::Size{60, 20}) : std::nullopt;
        EXPECT_EQ(pictureSize(2.0), placed) << "no picture of the earlier scan stands for the new one";
        EXPECT_EQ(pictureSize(3.0), placed);
        EXPECT_TRUE(fs::is_empty(staging));
        EXPECT_EQ(notPlacedLines() - linesBefore, c.notPlaced ? 1 : 0);
    }
}

// A store whose write fails after its pictures were staged keeps the earlier scan whole:
// its rows and its pictures, and no picture of the store that failed.
TEST_F(SceneStore, AWriteThatFailsKeepsTheEarlierPicturesAndPlacesNone) {
    ASSERT_TRUE(store(scanned({1.0, 2.0}, 40)));
    // The trigger aborts the insert of the scene at 3 s, after the store's pictures were staged.
    execute("CREATE TRIGGER failing BEFORE INSERT ON scenes WHEN NEW.t = 3 BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");

    // The failed write throws DatabaseError, and the earlier scan's two rows and 40-pixel pictures
    // stay as they were.
    EXPECT_THROW(store(scanned({1.0, 2.0, 3.0}, 60)), DatabaseError);
    EXPECT_THAT(catalog->scenes(clip), ElementsAre(SceneRow{1.0, "sea", ""}, SceneRow{2.0, "sea", ""}));
    EXPECT_EQ(pictureSize(1.0), (platform::ImageFiles::Size{40, 20}));
    EXPECT_EQ(pictureSize(2.0), (platform::ImageFiles::Size{40, 20}));
    EXPECT_FALSE(fs::exists(picture(3.0)));
    EXPECT_TRUE(fs::is_empty(StagedPictures::folder(catalog->paths())));
}

TEST_F(SceneStore, ScenesAndMatchesOfAVideoNeverScanned) {
    EXPECT_THAT(catalog->scenes(clip), IsEmpty());
    const std::vector<std::string> dog{"dog"};
    EXPECT_FALSE(catalog->sceneMatch(clip, dog));
    // An empty word list finds nothing either.
    EXPECT_FALSE(catalog->sceneMatch(clip, {}));
}

} // namespace
} // namespace pebblenook::test
