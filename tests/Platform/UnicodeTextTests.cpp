/*
 * Checks the UnicodeText helpers against fixed tables. It covers lowercasing UTF-8 by Unicode
 * rules, decoding UTF-8 to UTF-32 and encoding back, the whitespace, letter, number and
 * punctuation classes, and trimming punctuation from both ends of a word.
 */
#include "PebblenookCore/Platform/UnicodeText.hpp"

#include <gtest/gtest.h>

using pebblenook::platform::UnicodeText;

namespace {

// Each case pairs UTF-8 input with its lowercase form and streams the input on failure. The sharp
// s is expected unchanged, so lowercasing never expands it.
TEST(UnicodeText, LowerCaseFollowsUnicodeNotTheCLocale) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ÄÖÜ Straße", "äöü straße"}, {"ΣΟΦΙΑ", "σοφια"}, {"ДИСК", "диск"}, {"ABC-123", "abc-123"}, {"", ""},
        // Ill-formed bytes become the replacement character instead of an error.
        {"A\xFF", "a\uFFFD"},
    };
    for (const auto& [text, lower] : cases) EXPECT_EQ(UnicodeText::lowercased(std::string_view(text)), lower) << text;
}

TEST(UnicodeText, DecodeAndEncodeRoundTrip) {
    const std::string text = "a\u00E9\u4E2D\U0001F600";
    EXPECT_EQ(UnicodeText::decode(text), U"a\u00E9\u4E2D\U0001F600");
    EXPECT_EQ(UnicodeText::encode(UnicodeText::decode(text)), text);
    // A lone lead byte with no continuation decodes to one replacement character, not to nothing.
    EXPECT_EQ(UnicodeText::decode("\xC3"), U"\uFFFD");
}

TEST(UnicodeText, CharacterClasses) {
    // No-break, line-separator and ideographic spaces count as whitespace; zero-width space does
    // not.
    for (char32_t c : {U' ', U'\t', U'\n', U'\u00A0', U'\u2028', U'\u3000'}) EXPECT_TRUE(UnicodeText::isWhitespace(c)) << int(c);
    for (char32_t c : {U'a', U'_', U'\u200B'}) EXPECT_FALSE(UnicodeText::isWhitespace(c)) << int(c);
    for (char32_t c : {U'a', U'Z', U'\u00E9', U'\u4E2D', U'\u0416'}) EXPECT_TRUE(UnicodeText::isLetter(c)) << int(c);
    for (char32_t c : {U'1', U'-', U' ', U'\U0001F600'}) EXPECT_FALSE(UnicodeText::isLetter(c)) << int(c);
    // Other scripts' digits, the fraction one half and a Roman numeral all count as numeric, not
    // only ASCII digits.
    for (char32_t c : {U'7', U'\u0663', U'\u00BD', U'\u2167'}) EXPECT_TRUE(UnicodeText::isNumeric(c)) << int(c);
    for (char32_t c : {U'x', U'.'}) EXPECT_FALSE(UnicodeText::isNumeric(c)) << int(c);
    for (char32_t c : {U'.', U',', U'!', U'"', U'(', U'_', U'-', U'\u00AB', U'\u2019', U'\u00BF'})
        EXPECT_TRUE(UnicodeText::isPunctuation(c)) << int(c);
    // Plus, dollar, degree and vertical bar are symbols, not punctuation, while underscore and
    // hyphen above are punctuation.
    for (char32_t c : {U'+', U'$', U'a', U'\u00B0', U'|'}) EXPECT_FALSE(UnicodeText::isPunctuation(c)) << int(c);
}

TEST(UnicodeText, TrimmingPunctuation) {
    EXPECT_EQ(UnicodeText::trimmingPunctuation(U"\u00BFque?!"), U"que");
    EXPECT_EQ(UnicodeText::trimmingPunctuation(U"(a.b)"), U"a.b");
    // A word made only of punctuation trims to empty, and a leading plus sign is kept because it
    // is a symbol.
    EXPECT_EQ(UnicodeText::trimmingPunctuation(U"..."), U"");
    EXPECT_EQ(UnicodeText::trimmingPunctuation(U"+1"), U"+1");
}

} // namespace
