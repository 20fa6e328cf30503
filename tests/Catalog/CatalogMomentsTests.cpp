/*
 * Checks the catalog's lookups that find a moment in one clip for a set of search words or people:
 * a spoken line, a scene tag or on-screen text, or the first confirmed face. It also checks the
 * short media line built from stored camera facts. The fixture makes one drive and one video file.
 * Its helpers write rows straight into the speech, scenes, people, faces and media_info tables
 * inside the pool's write call, so each test sets up only the rows the lookup under test reads.
 */
#include "Support/CatalogFixture.hpp"

#include <gtest/gtest.h>

using namespace pebblenook;

namespace {

class CatalogMoments : public test::CatalogFixture {
protected:
    // Members initialise in declaration order, so `drive` must stay above `clip`, which is added
    // on it.
    std::int64_t drive = addDrive("Drive");
    std::int64_t clip = addFile(drive, "clips/beach.mov");

    void addSpeech(std::int64_t fileId, double t0, const std::string& text) {
        catalog->pool().write([&](Connection& db) {
            // Each spoken line is given a two-second span, from t0 to t0 + 2.
            db.execute("INSERT INTO speech (file_id, t0, t1, text) VALUES (?, ?, ?, ?)", {fileId, t0, t0 + 2, text});
        });
    }
    void addScene(std::int64_t fileId, double t, const std::string& tags, const std::string& text) {
        catalog->pool().write([&](Connection& db) {
            db.execute("INSERT INTO scenes (file_id, t, tags, text) VALUES (?, ?, ?, ?)", {fileId, t, tags, text});
        });
    }
    std::int64_t addPerson(const std::string& name) {
        return catalog->pool().write([&](Connection& db) {
            db.execute("INSERT INTO people (name, created) VALUES (?, 0)", {name});
            return db.lastInsertRowId();
        });
    }
    // The face box, quality, model and one-byte vector are fixed placeholders; only the file,
    // person, state and time vary, and a null `t` stands for a still picture with no time.
    void addFace(std::int64_t fileId, std::int64_t personId, int state, std::optional<double> t) {
        catalog->pool().write([&](Connection& db) {
            db.execute("INSERT INTO faces (file_id, drive_id, t, x, y, w, h, quality, model, vector, person_id, state) "
                       "VALUES (?, ?, ?, 0, 0, 1, 1, 1, 'm', x'00', ?, ?)",
                       {fileId, drive, t, personId, state});
        });
    }
    void addFacts(std::int64_t fileId, const std::string& model) {
        catalog->pool().write([&](Connection& db) {
            db.execute("INSERT INTO media_info (file_id, model, fps) VALUES (?, ?, 25)", {fileId, model});
        });
    }
    // Builds the search-word list from string literals so each call site stays one line.
    std::vector<std::string> words(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }
};

// Both words occur at 12 and at 20, so the earlier line at 12 wins with 2 hits; at 9 only "Sunset"
// matches, and it matches despite its capital letter, so a search for "sunset" alone gives 9.
TEST_F(CatalogMoments, SpeechMatchTakesTheEarliestLineWithTheMostWords) {
    addSpeech(clip, 4, "Nothing here");
    addSpeech(clip, 9, "The Sunset was lovely");
    addSpeech(clip, 12, "sunset over the beach");
    addSpeech(clip, 20, "beach and sunset again");
    const auto match = catalog->speechMatch(clip, words({"sunset", "beach"}));
    ASSERT_TRUE(match);
    EXPECT_EQ(match->t, 12);
    EXPECT_EQ(match->line, "sunset over the beach");
    EXPECT_EQ(match->hits, 2);
    EXPECT_EQ(catalog->speechMatch(clip, words({"sunset"}))->t, 9);
    EXPECT_FALSE(catalog->speechMatch(clip, words({"mountain"})));
}

TEST_F(CatalogMoments, SceneMatchPrefersTagsThenQuotesOnScreenText) {
    addScene(clip, 1, "sky", "");
    // Tags are split on commas with the spaces around them trimmed, and a tag label keeps its
    // stored case, so "umbrella" finds "Beach Umbrella".
    addScene(clip, 5, " Beach Umbrella ,  sea ,", "WELCOME\n\nto Sunny Beach resort, where every day is a sunny day for everyone");
    addScene(clip, 8, "dog", "Sunny Beach");
    const auto tag = catalog->sceneMatch(clip, words({"umbrella"}));
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->t, 5);
    EXPECT_EQ(tag->label, "Beach Umbrella");

    // "resort" is in no tag, so the label quotes the on-screen text instead.
    const auto text = catalog->sceneMatch(clip, words({"resort", "dog"}));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->t, 5);
    // The quote starts at the text line holding the word, leaving out "WELCOME" and the blank
    // line. It keeps the first 60 characters ("to Sunny ... for ev") and wraps them in curly
    // quotes.
    EXPECT_EQ(text->label, "\u201Cto Sunny Beach resort, where every day is a sunny day for ev\u201D");

    // A word spanning two tags is found in the tag text but in no single tag.
    EXPECT_EQ(catalog->sceneMatch(clip, words({"umbrella ,  sea"}))->label, "umbrella ,  sea");
    EXPECT_FALSE(catalog->sceneMatch(clip, words({"mountain"})));
}

// Anna has confirmed faces at 3725 and 4000, Ben at 100, and Cleo only a face of state 0. The
// moment's time is the earliest confirmed face, 100, and names are listed by first appearance, so
// Ben comes before Anna. Cleo alone or an empty list gives no moment.
TEST_F(CatalogMoments, PersonMomentNamesConfirmedPeopleAndTheirFirstTime) {
    const auto anna = addPerson("Anna"), ben = addPerson("Ben"), cleo = addPerson("Cleo");
    addFace(clip, anna, 1, 3725);
    addFace(clip, anna, 2, 4000);
    addFace(clip, ben, 2, 100);
    addFace(clip, cleo, 0, 1);  // only suggested
    const auto moment = catalog->personMoment(clip, {anna, ben, cleo});
    ASSERT_TRUE(moment);
    EXPECT_EQ(moment->t, 100);
    EXPECT_EQ(moment->names, "Ben and Anna");
    EXPECT_FALSE(catalog->personMoment(clip, {cleo}));
    EXPECT_FALSE(catalog->personMoment(clip, {}));

    // A face stored without a time still names the person, but the moment then carries no time.
    const auto photo = addFile(drive, "photos/anna.jpg");
    addFace(photo, anna, 1, std::nullopt);
    const auto still = catalog->personMoment(photo, {anna});
    ASSERT_TRUE(still);
    EXPECT_FALSE(still->t);
    EXPECT_EQ(still->names, "Anna");
}

// Of 1201 photos, those with i % 3 == 0 (0, 3, …, 1200) get camera facts, which makes 401 lines
// keyed by file id. The first record handed in twice still gives one entry.
TEST_F(CatalogMoments, MediaLinesOfPhotosAndVideosInChunks) {
    std::vector<FileRecord> files;
    for (int i = 0; i < 1201; ++i) {
        const auto id = addFile(drive, "photos/p" + std::to_string(i) + ".jpg");
        if (i % 3 == 0) addFacts(id, "Cam " + std::to_string(i));
        files.push_back(*catalog->file(id));
    }
    files.push_back(files.front());  // listed twice, one entry
    const auto lines = catalog->mediaLines(files);
    EXPECT_EQ(lines.size(), 401u);
    EXPECT_EQ(lines.at(files[3].id), "Cam 3");

    // An audio file and a folder get no line even though both have a facts row.
    const auto song = addFile(drive, "music/song.mp3"), folder = addFile(drive, "movies", 0, true);
    addFacts(song, "Recorder");
    addFacts(folder, "Folder");
    EXPECT_TRUE(catalog->mediaLines(std::vector{*catalog->file(song), *catalog->file(folder)}).empty());

    // Kind and pixel size come from the records handed in.
    auto video = *catalog->file(clip);
    addFacts(clip, "FX3");
    // The width and height are set only on the copy passed in, not in the database: 3840 x 2160
    // shows as "4K", and the stored fps of 25 as "25p", after the model and a middle dot.
    video.width = 3840;
    video.height = 2160;
    EXPECT_EQ(catalog->mediaLines(std::vector{video}).at(clip), "FX3 \u00B7 4K 25p");
}

} // namespace
