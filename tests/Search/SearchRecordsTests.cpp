/*
 * Tests the value rules of the search records. SearchFilters compare by content, with extensions
 * as an unordered set but media words in order. MediaWord and its What compare and hash by case,
 * payload and typed label. SearchResult equality and hash include the reason and the scene time,
 * while id() follows only the file.
 */
#include "PebblenookCore/Search/SearchFilters.hpp"
#include "PebblenookCore/Search/SearchResult.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace pebblenook;

namespace {

using What = MediaWord::What;

TEST(SearchFilters, Equality) {
    EXPECT_EQ(SearchFilters(), SearchFilters());
    SearchFilters mounted;
    mounted.mountedOnly = true;
    EXPECT_NE(mounted, SearchFilters());

    SearchFilters a, b;
    for (const char* ext : {"mov", "jpg", "pdf"}) a.exts.insert(ext);
    // The same three extensions inserted in another order still compare equal, because exts is a
    // set.
    for (const char* ext : {"pdf", "mov", "jpg"}) b.exts.insert(ext);
    EXPECT_EQ(a, b);

    a.mediaWords = {MediaWord(What::rate(60), "60p"), MediaWord(What::resolution("4K"), "4k")};
    // Unlike exts, mediaWords keeps its order, so the same two words swapped make the filters
    // unequal.
    b.mediaWords = {MediaWord(What::resolution("4K"), "4k"), MediaWord(What::rate(60), "60p")};
    EXPECT_NE(a, b);

    SearchFilters after, later;
    after.modifiedAfter = dateFromSeconds(1000);
    // Half a second apart still differs, so date comparison keeps fractions of a second.
    later.modifiedAfter = dateFromSeconds(1000.5);
    EXPECT_NE(after, later);
    EXPECT_NE(after, SearchFilters());
}

TEST(MediaWord, EqualityAndHashFollowCaseAndPayload) {
    EXPECT_EQ(What::log(std::nullopt), What::log(std::nullopt));
    EXPECT_NE(What::log(std::nullopt), What::log("S-Log3"));
    EXPECT_NE(What::camera("fx3"), What::cameraNamed("fx3"));
    EXPECT_NE(What::bits(10), What::iso(10));
    EXPECT_EQ(What::focal(35), What::focal(35.0));
    // The typed label counts toward a word's identity, not only its What.
    EXPECT_NE(MediaWord(What::rate(60), "60p"), MediaWord(What::rate(60), "60fps"));

    std::unordered_set<MediaWord> words;
    words.insert(MediaWord(What::rate(60), "60p"));
    words.insert(MediaWord(What::rate(60), "60p"));
    words.insert(MediaWord(What::rate(60), "59.94"));
    // Two entries: the repeated 60p collapses, while 59.94 stays apart through its label alone.
    EXPECT_EQ(words.size(), 2u);
    EXPECT_EQ(std::hash<What>()(What::hdr()), std::hash<What>()(What::hdr()));
}

TEST(SearchResult, IdentityEqualityAndHash) {
    FileRecord file;
    file.id = 42;
    file.name = "clip.mov";
    Drive drive;
    drive.id = 7;
    const SearchResult result(file, drive, 0.5, "filename");
    EXPECT_EQ(result.id(), 42);
    EXPECT_EQ(result.sceneTime, std::nullopt);
    EXPECT_EQ(result.mediaLine, std::nullopt);

    SearchResult other = result;
    EXPECT_EQ(other, result);
    EXPECT_EQ(std::hash<SearchResult>()(other), std::hash<SearchResult>()(result));
    other.why = "path";
    // Only the reason changed, so equality breaks while id(), taken from file.id, stays the same.
    EXPECT_NE(other, result);
    EXPECT_EQ(other.id(), result.id());

    SearchResult timed = result;
    // A scene time of zero is a present value, so it differs from no scene time in both equality
    // and hash.
    timed.sceneTime = 0;
    EXPECT_NE(timed, result);
    EXPECT_NE(std::hash<SearchResult>()(timed), std::hash<SearchResult>()(result));
}

} // namespace
