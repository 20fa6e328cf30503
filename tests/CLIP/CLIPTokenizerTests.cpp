#include "PebblenookCore/CLIP/CLIPTokenizer.hpp"

#include "Support/TempDirectory.hpp"
#include "Support/VectorModelFiles.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace pebblenook::test {
namespace {

using Ids = std::vector<std::int32_t>;
namespace v = vectorModels;

class CLIPTokenizerTest : public ::testing::Test {
protected:
    TempDirectory dir{"pebblenook-bpe"};
    std::filesystem::path vocab = [this] {
        writeMergesFile(dir / "merges.txt");
        return dir / "merges.txt";
    }();
    CLIPTokenizer tokenizer{vocab};

    // The ids between start and end, with the padding checked and left off.
    Ids tokens(const std::string& text) {
        auto ids = tokenizer.encode(text, 77);
        EXPECT_EQ(ids.size(), 77u);
        EXPECT_EQ(ids.front(), v::startToken);
        const auto end = std::find(ids.begin(), ids.end(), v::endToken);
        EXPECT_NE(end, ids.end());
        EXPECT_TRUE(std::all_of(end + 1, ids.end(), [](std::int32_t id) { return id == 0; }));
        return Ids(ids.begin() + 1, end);
    }
};

TEST_F(CLIPTokenizerTest, StartAndEndAreTheLastTwoIdsOfTheVocabulary) {
    EXPECT_EQ(tokenizer.sot(), v::startToken);
    EXPECT_EQ(tokenizer.eot(), v::endToken);
}

TEST_F(CLIPTokenizerTest, AnEmptyTextIsStartEndAndZeros) {
    Ids expected(77, 0);
    expected[0] = v::startToken;
    expected[1] = v::endToken;
    EXPECT_EQ(tokenizer.encode("", 77), expected);
    EXPECT_EQ(tokenizer.encode(" \n\t ", 77), expected);
}

TEST_F(CLIPTokenizerTest, PiecesFollowTheByteTableAndTheMergeRanks) {
    const struct {
        const char* text;
        Ids ids;
    } cases[] = {
        // "a" is the 65th byte character; its word-final form sits 256 further on.
        {"a", {320}},
        {"red", {v::redToken}},
        {"blue green", {v::blueToken, v::greenToken}},
        // "re" merges first; "re d" is no merge, so the rest stays apart.
        {"reds", {513, 'd' - 33, 256 + 's' - 33}},
        // Contractions and single digits are pieces of their own.
        {"it's 42", {'i' - 33, 256 + 't' - 33, '\'' - 33, 256 + 's' - 33, 256 + '4' - 33, 256 + '2' - 33}},
        // A run of punctuation is one piece.
        {"hi!!", {'h' - 33, 256 + 'i' - 33, 0, 256}},
        // é is the bytes C3 A9: C3 keeps its code (after 106 earlier kept bytes), A9 ends the word.
        {"\xC3\xA9", {106 + 0xC3 - 174, 256 + 94 + 0xA9 - 161}},
        // Byte 1 is the second of the bytes moved past the kept ranges.
        {"x\x01", {256 + 'x' - 33, 256 + 189}},
    };
    for (const auto& c : cases) EXPECT_EQ(tokens(c.text), c.ids) << c.text;
}

TEST_F(CLIPTokenizerTest, CaseAndWhiteSpaceDoNotChangeTheIds) {
    EXPECT_EQ(tokenizer.encode("  Red \t\n BLUE  green\n", 77), tokenizer.encode("red blue green", 77));
}

TEST_F(CLIPTokenizerTest, ALongTextIsCutToEndWithTheEndToken) {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "red ";
    const auto ids = tokenizer.encode(text, 77);
    ASSERT_EQ(ids.size(), 77u);
    EXPECT_EQ(ids.front(), v::startToken);
    EXPECT_EQ(ids.back(), v::endToken);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), v::redToken), 75);
}

TEST_F(CLIPTokenizerTest, OnlyTheStartOfALongWordOrTextIsEncoded) {
    // A context wide enough to show every piece of the word.
    const std::string word(CLIPTokenizer::maxWordBytes, 'q');
    EXPECT_EQ(tokenizer.encode(word + std::string(1000, 'q') + " red", 300), tokenizer.encode(word + " red", 300));
    EXPECT_EQ(tokenizer.encode(std::string(CLIPTokenizer::maxTextBytes - 1, ' ') + "\xC3\xA9 red", 77),
              tokenizer.encode("", 77));
}

TEST_F(CLIPTokenizerTest, AVocabularyThatCannotBeReadThrows) {
    EXPECT_THROW(CLIPTokenizer(dir / "missing.txt"), std::runtime_error);
}

} // namespace
} // namespace pebblenook::test
