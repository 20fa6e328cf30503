/*
 * Checks MediaVocabulary and QueryParser::formatWord. MediaVocabulary splits camera makes and
 * models into lowercase runs and decides whether a query word names a camera, built from make and
 * model lists and in one case an unreadable word list. QueryParser::formatWord maps format words
 * such as resolutions, frame rates, codecs, log curves, bit depths, ISO and focal lengths to a
 * typed value. The last test pins the sizes of the parser's word tables.
 */
#include "PebblenookCore/Platform/SystemWordList.hpp"
#include "PebblenookCore/Search/MediaVocabulary.hpp"
#include "PebblenookCore/Search/QueryParser.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

using namespace pebblenook;

namespace {

using Strings = std::vector<std::string>;
using What = MediaWord::What;

// Runs break at any character that is neither letter nor digit, including hyphen, no-break space
// and underscore. Non-ASCII letters and the numeric one-half stay inside a run, and every run is
// lowercased.
TEST(MediaVocabulary, SplitsIntoRunsOfLettersAndDigits) {
    const std::vector<std::pair<std::string, Strings>> cases = {
        {"A7S III", {"a7s", "iii"}},  {"---", {}},          {"ILCE-7M3", {"ilce", "7m3"}}, {"EOS R5 C", {"eos", "r5", "c"}},
        {"X-T4", {"x", "t4"}},        {"", {}},             {"Ä½1_b", {"ä½1", "b"}},      {"DJI\u00A0Mini 3", {"dji", "mini", "3"}},
    };
    for (const auto& [text, pieces] : cases) EXPECT_EQ(MediaVocabulary::split(text), pieces) << text;
}

TEST(MediaVocabulary, PhrasesOfModels) {
    // For EOS R5 C the phrases are eos r5, r5 c and the whole model. Single pieces are never
    // phrases, and for Alpha One Two the pair one two is absent.
    const MediaVocabulary eos({}, {"EOS R5 C"});
    EXPECT_EQ(eos.phrases, (std::unordered_set<std::string>{"eos r5", "r5 c", "eos r5 c"}));
    const MediaVocabulary alpha({"Maker"}, {"Alpha One Two", "ILCE-7M3"});
    // A hyphenated model gives both its lowercased form and its pieces joined by a space, and a
    // make joins the set as its lowercased name.
    EXPECT_EQ(alpha.phrases,
              (std::unordered_set<std::string>{"alpha one", "alpha one two", "ilce 7m3", "ilce-7m3", "maker"}));
    // models keeps each model lowercased whole in input order, and makes holds the lowercased
    // makes.
    EXPECT_EQ(alpha.models, (Strings{"alpha one two", "ilce-7m3"}));
    EXPECT_EQ(alpha.makes, (std::unordered_set<std::string>{"maker"}));
}

TEST(MediaVocabulary, CameraWords) {
    const MediaVocabulary media({"Sony", "Panasonic"}, {"DC-GH5S", "ILCE-7M3", "EOS R5"});
    const std::vector<std::pair<std::string, bool>> cases = {
        {"sony", true},   {"ilce-7m3", true}, {"dc-gh5s", true}, {"gh5s", true}, {"gh5", true},  {"7m3", true},
        {"r5", true},     {"dc", false},      {"g5", false},     {"canon", false}, {"eos", true},  {"r", false},
        {"gh6", false},   {"7m", false},       {"h5", false},     {"", false},
    };
    // Whole models, their pieces and the make pass. For DC-GH5S both gh5s and gh5 pass, but h5,
    // g5, gh6 and 7m do not. A lone letter or the empty word never passes.
    for (const auto& [word, expected] : cases) EXPECT_EQ(media.isCameraWord(word), expected) << word;
}

// Makes and models as cameras write them into their pictures.
TEST(MediaVocabulary, FirstWordsOfMakesAndNamesInModelsAreCameraWords) {
    const MediaVocabulary media({"NIKON CORPORATION", "OLYMPUS OPTICAL CO.,LTD", "Apple", "Canon", "SONY", "Panasonic",
                                 "FUJIFILM"},
                                {"NIKON D750", "C2000Z", "iPhone 6", "iPhone 12 Pro Max", "Canon EOS 5D Mark III",
                                 "ILCE-7M3", "DMC-GH4", "X-T4"});
    const std::vector<std::pair<std::string, bool>> cases = {
        {"nikon", true},     {"olympus", true},      {"iphone", true},  {"apple", true},   {"canon", true},
        {"sony", true},      {"panasonic", true},    {"fujifilm", true}, {"d750", true},   {"c2000z", true},
        {"iphone 6", true},  {"nikon corporation", true}, {"ilce", true}, {"dmc", true},   {"gh4", true},
        {"pro", false},      {"max", false},         {"mark", false},   {"iii", false},    {"eos", true},
        {"corporation", false}, {"optical", false},  {"co", false},     {"ltd", false},    {"x", false},
        {"nik", false},      {"iphon", false},
    };
    // Only a make's first word counts, so nikon passes but corporation, optical, co and ltd fail.
    // Model qualifiers pro, max, mark and iii and the letter x fail, and prefixes such as nik or
    // iphon never match.
    for (const auto& [word, expected] : cases) EXPECT_EQ(media.isCameraWord(word), expected) << word;
}

// Models whose words are partly ordinary words of the language, after the system's word list.
TEST(MediaVocabulary, OrdinaryWordsOfModelsStayTextWords) {
    const MediaVocabulary media({"Google", "Canon", "NIKON CORPORATION", "SEIKO EPSON CORP.", "samsung", "Apple", "DJI"},
                                {"Pixel 7", "DIGITAL CAMERA", "Perfection V600", "Galaxy S23", "iPhone 14 Pro",
                                 "Canon PowerShot G7 X", "COOLPIX P900", "FinePix X100", "Mini 3 Pro"});
    const std::vector<std::pair<std::string, bool>> cases = {
        {"pixel", false},   {"digital", false},  {"camera", false},    {"perfection", false}, {"galaxy", false},
        {"pro", false},     {"mini", false},     {"iphone", true},     {"powershot", true},   {"coolpix", true},
        {"finepix", true},  {"google", true},    {"canon", true},      {"nikon", true},       {"seiko", true},
        {"epson", false},   {"samsung", true},   {"apple", true},      {"dji", true},         {"p900", true},
        {"s23", true},      {"v600", true},      {"g7", true},         {"x", false},          {"7", false},
        {"14", false},      {"pixel 7", true},   {"digital camera", true},
    };
    // With the system word list, model pieces that are ordinary words (pixel, digital, galaxy,
    // mini) fail alone, but the full phrase such as pixel 7 passes. epson fails as the second word
    // of its make, and bare numbers 7 and 14 fail.
    for (const auto& [word, expected] : cases) EXPECT_EQ(media.isCameraWord(word), expected) << word;
}

// Without a word list no word can be told from a name: none is taken from the text.
TEST(MediaVocabulary, WithoutAWordListOnlyMakesAndWordsWithDigitsNameCameras) {
    // The list points at a file in an empty temporary folder, so no word list can be read.
    const test::TempDirectory folder;
    const platform::SystemWordList missing(folder / "american-english");
    const MediaVocabulary media({"Apple", "NIKON CORPORATION"}, {"iPhone 14 Pro", "COOLPIX P900", "Pixel 7"}, missing);
    const std::vector<std::pair<std::string, bool>> cases = {
        {"apple", true},   {"nikon", true},  {"p900", true},    {"pixel 7", true}, {"iphone 14 pro", true},
        {"iphone", false}, {"pixel", false}, {"coolpix", false}, {"pro", false},
    };
    // Then only makes, model pieces with digits and model phrases pass. Letter-only model pieces
    // such as iphone and coolpix fail, since nothing tells them from ordinary words.
    for (const auto& [word, expected] : cases) EXPECT_EQ(media.isCameraWord(word), expected) << word;
}

TEST(MediaVocabulary, EmptyVocabularyKnowsNoCamera) {
    // An empty vocabulary rejects even well-known camera names, so no camera is built in.
    const MediaVocabulary empty({}, {});
    for (const char* word : {"sony", "a7s", "gh5", "fx3"}) EXPECT_FALSE(empty.isCameraWord(word)) << word;
    EXPECT_TRUE(empty.phrases.empty());
}

TEST(QueryParserFormatWord, Table) {
    // Aliases fold to one value: uhd and 2160p to 4K, avc to H.264. Fractional rates round to
    // whole ones, 59.94 to 60. ISO 50 passes but 20 fails, and focal lengths 4 and 2000 pass while
    // 2.8, 1 and 3000 fail. Matching is case-sensitive, so 4K fails where 4k passes, and plain hdr
    // and 8bit give nothing.
    const std::vector<std::pair<std::string, std::optional<What>>> cases = {
        {"4k", What::resolution("4K")},     {"uhd", What::resolution("4K")},      {"2160p", What::resolution("4K")},
        {"4320p", What::resolution("8K")},  {"2.7k", What::resolution("2.7K")},   {"fullhd", What::resolution("1080p")},
        {"720p", What::resolution("720p")}, {"23.976", What::rate(24)},           {"59.94", What::rate(60)},
        {"119.88", What::rate(120)},        {"240fps", What::rate(240)},          {"prores", What::codec("ProRes")},
        {"proresraw", What::codec("ProRes RAW")}, {"h.264", What::codec("H.264")}, {"avc", What::codec("H.264")},
        {"h265", What::codec("HEVC")},      {"dnxhr", What::codec("DNx")},        {"xavc", What::codec("XAVC")},
        {"cineform", What::codec("CineForm")}, {"slog3", What::log("S-Log3")},    {"c-log2", What::log("C-Log2")},
        {"logc", What::log("LogC")},        {"hlg", What::hdr()},                 {"hdr", std::nullopt},
        {"10bit", What::bits(10)},          {"12-bit", What::bits(12)},           {"8bit", std::nullopt},
        {"iso:50", What::iso(50)},          {"iso50", What::iso(50)},             {"iso:0", std::nullopt},
        {"iso20", std::nullopt},            {"iso12", std::nullopt},              {"iso800", What::iso(800)},
        {"iso", std::nullopt},              {"iso:", std::nullopt},               {"iso:-5", std::nullopt},
        {"35mm", What::focal(35)},          {"24.5mm", What::focal(24.5)},        {"2.8mm", std::nullopt},
        {"1mm", std::nullopt},              {"3000mm", std::nullopt},             {"4mm", What::focal(4)},
        {"2000mm", What::focal(2000)},      {"mm", std::nullopt},                 {"xmm", std::nullopt},
        {"4K", std::nullopt},               {"beach", std::nullopt},
    };
    for (const auto& [word, expected] : cases) EXPECT_EQ(QueryParser::formatWord(word), expected) << word;
}

TEST(QueryParserFormatWord, TablesHaveTheirSizes) {
    // The sizes are pinned, so adding or dropping a table entry fails here, and every kind word
    // must map to a kind other than FileKind::other.
    EXPECT_EQ(QueryParser::sizeWords().size(), 5u);
    EXPECT_EQ(QueryParser::kindWords().size(), 29u);
    EXPECT_EQ(QueryParser::resolutionWords().size(), 11u);
    EXPECT_EQ(QueryParser::rateWords().size(), 22u);
    EXPECT_EQ(QueryParser::codecWords().size(), 16u);
    EXPECT_EQ(QueryParser::logWords().size(), 19u);
    for (const auto& [word, kind] : QueryParser::kindWords()) EXPECT_NE(kind, FileKind::other) << word;
}

} // namespace
