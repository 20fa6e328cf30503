/*
 * Checks Embedder's description text for a file, its normalising and byte packing of vectors, the
 * WordPiece tokenizer, and the sentence model that installVectorModels lays down. The model tests
 * cover its mean-of-tokens unit vector, its cut at the token limit, one loaded instance shared by
 * threads taking turns, and no instance when a file is missing.
 */
#include "PebblenookCore/CLIP/Embedder.hpp"
#include "PebblenookCore/CLIP/WordPieceTokenizer.hpp"

#include "Support/TempDirectory.hpp"
#include "Support/VectorModelFiles.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace pebblenook::test {
namespace {

TEST(EmbedderDocument, DescribesAFileByKindNameFoldersTagsAndText) {
    const struct {
        const char* name;
        const char* path;
        FileKind kind;
        const char* tags;
        const char* text;
        const char* document;
    } cases[] = {
        {"holiday_photo-2021.final.jpg", "Photos/2021/Summer/Italy/holiday_photo-2021.final.jpg", FileKind::image,
         "beach, sea", "", "image file named holiday photo 2021 final. in folder 2021 Summer Italy. showing beach, sea"},
        {"clip.mov", "clip.mov", FileKind::video, "", "", "video file named clip"},
        {"report.pdf", "Work/report.pdf", FileKind::doc, "", "Quarterly figures",
         "doc file named report. in folder Work. Quarterly figures"},
        // Runs of underscores become one space each; folders keep theirs.
        {"__init__.py", "my_src/pkg-a/__init__.py", FileKind::other, "", "", "other file named  init . in folder my_src pkg-a"},
        {"README", "//docs//README", FileKind::other, "", "", "other file named README. in folder docs"},
        {".bashrc", ".bashrc", FileKind::other, "", "", "other file named  bashrc"},
    };
    // Going by the cases: inner dots, dashes and underscore runs in a name turn into spaces and
    // the extension is dropped; folders keep their characters, skip the empty parts from doubled
    // slashes, and in the four-folder path only the three nearest the file appear; empty tags and
    // text leave their clauses out.
    for (const auto& c : cases) {
        EXPECT_EQ(Embedder::document(c.name, c.path, c.kind, c.tags, c.text), c.document) << c.name;
    }
}

TEST(EmbedderVectors, NormaliseAndStoreAsLittleEndianFloats) {
    // A 3-4 vector has length 5, giving 3/5 and 4/5; a zero vector and an empty one come back
    // unchanged.
    EXPECT_EQ(Embedder::normalize({3, 4}), (std::vector<float>{0.6f, 0.8f}));
    EXPECT_EQ(Embedder::normalize({0, 0, 0}), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(Embedder::normalize({}), std::vector<float>{});

    // Each float takes four bytes, low byte first, so 512 floats take 2048 bytes.
    EXPECT_EQ(Embedder::data(std::vector<float>{1.0f}), (std::vector<std::uint8_t>{0x00, 0x00, 0x80, 0x3F}));
    EXPECT_EQ(Embedder::data(std::vector<float>(512, 0.5f)).size(), 2048u);
    const std::vector<float> values{0.25f, -1.5f};
    auto blob = Embedder::data(values);
    EXPECT_EQ(Embedder::vector(blob), values);
    // Two bytes short of a whole float are dropped on reading; three bytes make no float at all.
    blob.push_back(7);
    blob.push_back(7);
    EXPECT_EQ(Embedder::vector(blob), values) << "10 bytes read as 2 floats";
    EXPECT_EQ(Embedder::vector(std::vector<std::uint8_t>{1, 2, 3}), std::vector<float>{});
}

class SentenceModelTest : public ::testing::Test {
protected:
    TempDirectory dir{"pebblenook-sentence"};
    std::filesystem::path models = dir / "models";
    void SetUp() override { installVectorModels(models, vectorModels::sentence); }
};

TEST_F(SentenceModelTest, WordPieceSplitsPunctuationFoldsAccentsAndCutsWords) {
    const WordPieceTokenizer tokenizer(models / "sentence_en_vocab.txt");
    // The é folds to e, the word is lowercased and punctuation stands as a word of its own.
    const auto words = WordPieceTokenizer::words("B\xC3\xA9" "ach, Holidays!");
    ASSERT_EQ(words.size(), 4u);
    EXPECT_EQ(words[0], U"beach");
    EXPECT_EQ(words[1], U",");
    EXPECT_EQ(words[3], U"!");
    const auto id = [&](const char* piece) { return *tokenizer.id(piece); };
    // "holidays" splits into holiday and ##s, a word missing from the vocabulary becomes unk, and
    // cls and sep frame every encoding.
    EXPECT_EQ(tokenizer.encode("B\xC3\xA9" "ach, Holidays unknown", 16),
              (std::vector<std::int32_t>{tokenizer.cls(), id("beach"), id(","), id("holiday"), id("##s"),
                                         tokenizer.unk(), tokenizer.sep()}));
    // A limit of 4 keeps cls and sep, leaving room for only two of the four words.
    EXPECT_EQ(tokenizer.encode("sea sea sea sea", 4),
              (std::vector<std::int32_t>{tokenizer.cls(), id("sea"), id("sea"), tokenizer.sep()}));
    EXPECT_EQ(tokenizer.encode("", 16), (std::vector<std::int32_t>{tokenizer.cls(), tokenizer.sep()}));
}

TEST_F(SentenceModelTest, EmbedsTheMeanOfItsTokensAsAUnitVector) {
    const auto embedder = Embedder::shared(models);
    ASSERT_NE(embedder, nullptr);
    EXPECT_EQ(embedder->dims(), 8);
    EXPECT_EQ(embedder->modelId(), "onnx-sentence-en-v1");
    const auto vector = embedder->embed("Quarterly report, quarterly figures");
    ASSERT_TRUE(vector);
    // report once, quarterly twice, figures once.
    const float length = std::sqrt(6.0f);
    const std::vector<float> expected{0, 0, 1 / length, 2 / length, 1 / length, 0, 0, 0};
    ASSERT_EQ(vector->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR((*vector)[i], expected[i], 1e-6) << i;
    // Past the model's 16 tokens the text is cut.
    std::string many;
    for (int i = 0; i < 20; ++i) many += "beach ";
    // Twenty "beach" words fill the 16-token window, so the last word is cut and its dimension 7
    // stays near zero.
    EXPECT_NEAR((*embedder->embed(many + "car"))[7], 0, 1e-6);
}

TEST_F(SentenceModelTest, OneSharedModelServesCallersTakingTurns) {
    const auto shared = Embedder::shared(models);
    ASSERT_NE(shared, nullptr);
    // The load count must not move while eight threads each embed 20 times; the jthreads join at
    // the end of the block, before the answers are read.
    const auto loads = Embedder::loads();
    EXPECT_EQ(Embedder::shared(models), shared);
    const auto alone = shared->embed("beach sea report");
    std::vector<std::optional<std::vector<float>>> answers(8);
    {
        std::vector<std::jthread> callers;
        for (auto& answer : answers) {
            callers.emplace_back([&] {
                for (int i = 0; i < 20; ++i) answer = shared->embed("beach sea report");
            });
        }
    }
    for (const auto& answer : answers) EXPECT_EQ(answer, alone);
    EXPECT_EQ(Embedder::loads(), loads) << "nothing loaded again";
}

TEST_F(SentenceModelTest, MissingFilesLeaveNoEmbedder) {
    std::filesystem::remove(models / "sentence_en_vocab.txt");
    const auto other = dir / "other";
    installVectorModels(other, vectorModels::sentence);
    std::filesystem::remove(other / "sentence_en.onnx");
    // Each folder lacks a different file, and neither gives an embedder.
    for (const auto& folder : {models, other}) {
        EXPECT_EQ(Embedder::shared(folder), nullptr);
    }
}

} // namespace
} // namespace pebblenook::test
