/*
 * Checks SystemWordList.holdsLowerCase on the installed word file and on one written to a
 * temporary folder. Lower-case entries are held, while names listed only capitalised, possessives,
 * capitalised queries and the empty string are not. A missing file yields an empty list.
 */
#include "PebblenookCore/Platform/SystemWordList.hpp"

#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace pebblenook::test {
namespace {

using platform::SystemWordList;

// The installed list: words in lower case are held, names listed only capitalised are not.
TEST(SystemWordList, TheSystemListHoldsWordsNotNames) {
    const auto& list = SystemWordList::shared();
    ASSERT_FALSE(list.empty()) << SystemWordList::systemFile << " is missing: install wamerican";
    const std::vector<std::pair<std::string, bool>> cases = {
        {"pixel", true},    {"digital", true},   {"perfection", true}, {"galaxy", true},    {"mini", true},
        {"pro", true},      {"canon", true},     {"iphone", false},    {"nikon", false},    {"olympus", false},
        {"coolpix", false}, {"powershot", false}, {"finepix", false},  {"pixel's", false},  {"Pixel", false},
        {"", false},
    };
    for (const auto& [word, held] : cases) EXPECT_EQ(list.holdsLowerCase(word), held) << word;
    EXPECT_EQ(&SystemWordList::shared(), &list);
}

TEST(SystemWordList, ReadsAListOfItsOwnAndAMissingOneIsEmpty) {
    const TempDirectory folder;
    // The written list mixes a capitalised name, a possessive, a blank line, a CRLF ending and
    // accented words; élan must be held despite its trailing \r, and Ångström, listed only
    // capitalised, must not be.
    const SystemWordList list(folder.write("words", "Zeiss\nzoom\nzoom's\n\nÅngström\nélan\r\nlens\n"));
    EXPECT_FALSE(list.empty());
    for (const char* word : {"zoom", "élan", "lens"}) EXPECT_TRUE(list.holdsLowerCase(word)) << word;
    for (const char* word : {"zeiss", "Zeiss", "ångström", "zoom's", ""}) EXPECT_FALSE(list.holdsLowerCase(word)) << word;

    const SystemWordList missing(folder / "none");
    EXPECT_TRUE(missing.empty());
    EXPECT_FALSE(missing.holdsLowerCase("zoom"));
}

} // namespace
} // namespace pebblenook::test
