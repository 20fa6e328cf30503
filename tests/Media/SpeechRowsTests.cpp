/*
 * Checks how Catalog stores a file's speech transcript. A store replaces the file's speech rows,
 * records a pass in pass_speech and rebuilds the file's full-text row. That row joins the file's
 * document text with the transcript, and the transcript's share is cut at a character limit. The
 * last test checks the speech setting and how it combines with the installed models to make speech
 * ready. The fixture adds one drive and one clip; its helpers read the fts content and the pass
 * value back.
 */
#include "PebblenookCore/Catalog/Catalog.hpp"

#include "Support/CatalogFixture.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/ScriptedSpeechEngine.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pebblenook::test {
namespace {

using ::testing::ElementsAre;

class SpeechRows : public CatalogFixture {
protected:
    // The drive is declared first, so it exists when clip is added to it.
    std::int64_t drive = addDrive("Disk");
    std::int64_t clip = addFile(drive, "clip.mov");

    std::string content(std::int64_t fileId) {
        // The fts row uses the file id as its rowid, so the lookup is by file id.
        return catalog->pool().read([&](Connection& db) {
            return *db.fetchOne<std::string>("SELECT content FROM fts WHERE rowid = ?", {fileId},
                                             [](const Row& row) { return row.get<std::string>("content"); });
        });
    }
    std::int64_t pass(std::int64_t fileId) {
        return count("SELECT pass_speech FROM files WHERE id = " + std::to_string(fileId));
    }
    // Sets hasAudio so the segments count as heard speech; a default Transcript{} stands for a
    // file done with no lines.
    static Transcript lines(std::vector<SpeechSegment> segments) {
        Transcript transcript;
        transcript.segments = std::move(segments);
        transcript.hasAudio = true;
        return transcript;
    }
};

TEST_F(SpeechRows, StoringReplacesTheLinesAndRecordsThePass) {
    catalog->storeSpeech(fileRow(clip), lines({{1, 2, "old line"}, {5, 6, "gone too"}}));
    // The second store drops both earlier lines. Of the two segments that start at 7 s, only the
    // one given later is kept. The content is the remaining texts joined by single spaces.
    catalog->storeSpeech(fileRow(clip), lines({{3, 4, "first"}, {7, 8, "replaced"}, {7, 9, "later wins"}}));
    EXPECT_THAT(catalog->speech(clip), ElementsAre(SpeechRow{3, 4, "first"}, SpeechRow{7, 9, "later wins"}));
    EXPECT_EQ(pass(clip), 1);
    EXPECT_EQ(content(clip), "first later wins");

    // A store with no lines still moves pass_speech from 1 to 2, and it clears both the speech
    // rows and the transcript part of the content.
    catalog->storeSpeech(fileRow(clip), Transcript{});
    EXPECT_TRUE(catalog->speech(clip).empty());
    EXPECT_EQ(pass(clip), 2) << "no lines: done without a transcript";
    EXPECT_EQ(content(clip), "");
}

TEST_F(SpeechRows, FullTextJoinsDocumentTextAndTranscript) {
    const auto other = addFile(drive, "talk.mp3");
    execute("INSERT INTO text (file_id, content, source, chars) VALUES (?, 'Report', 'pdf', 6)", {clip});
    // The lines are given out of order. The content puts them in start order, "hello world", after
    // the document text and a newline.
    catalog->storeSpeech(fileRow(clip), lines({{2, 3, "world"}, {1, 2, "hello"}}));
    catalog->storeSpeech(fileRow(other), lines({{1, 2, "hello"}, {2, 3, "world"}}));
    EXPECT_EQ(content(clip), "Report\nhello world");
    EXPECT_EQ(content(other), "hello world");

    // Without a transcript, only the document text stays in the content, with no trailing newline.
    catalog->storeSpeech(fileRow(clip), Transcript{});
    EXPECT_EQ(content(clip), "Report");
}

TEST_F(SpeechRows, TheTranscriptsShareOfTheContentIsCutWithoutSplittingACharacter) {
    // 'é' as e and a combining accent: two code points, one character.
    std::string line;
    for (int i = 0; i < 100; ++i) line += "e\u0301";
    std::vector<SpeechSegment> segments;
    // The line is 100 characters, each of 3 bytes (e is 1 byte and U+0301 is 2 in UTF-8), so
    // line.size() is 300. The 4001 lines, each with a space, would exceed the cut. 3960 × 101
    // characters plus 40 makes 400,000 characters, which is 3960 × 301 + 120 bytes.
    for (int i = 0; i < 4001; ++i) segments.push_back({double(i), double(i) + 1, line});
    catalog->storeSpeech(fileRow(clip), lines(segments));
    const auto stored = content(clip);
    // Lines of 100 characters and a space: 3960 of them make 399,960 characters,
    // then 40 characters of the next line.
    EXPECT_EQ(stored.size(), 3960u * (line.size() + 1) + 40u * 3u);
    // The last three bytes are a whole e plus its accent, so the cut fell between characters and
    // not between the two code points of one.
    EXPECT_EQ(stored.substr(stored.size() - 3), "e\u0301");
}

// The setting is kept as "1" or "0". Readiness needs both the setting on and the models installed,
// and turning the setting off makes speech not ready even with the models present.
TEST_F(SpeechRows, SettingAndReadiness) {
    ScopedEnvironment noOverride{"PEBBLENOOK_SPEECH_MODEL", nullptr};
    EXPECT_FALSE(catalog->speechEnabled());
    catalog->setSpeechEnabled(true);
    EXPECT_EQ(catalog->setting("speech_enabled"), "1");
    EXPECT_TRUE(catalog->speechEnabled());
    EXPECT_FALSE(catalog->speechReady()) << "no model installed";
    ScriptedSpeechEngine::installModels(catalog->paths().models());
    EXPECT_TRUE(catalog->speechReady());
    catalog->setSpeechEnabled(false);
    EXPECT_EQ(catalog->setting("speech_enabled"), "0");
    EXPECT_FALSE(catalog->speechReady());
}

} // namespace
} // namespace pebblenook::test
