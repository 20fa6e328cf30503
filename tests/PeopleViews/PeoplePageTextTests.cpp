/*
 * Checks the sentences PeoplePageText builds for the people overview under a pinned US English
 * locale. Each test feeds it plain Drive, FirstFolder and DriveWork values and compares the exact
 * text, including the number grouping. The cases cover the "first folder" line, the singles toggle
 * and its cap, the download caption, the title and empty state, and the status lines.
 */
#include "Pebblenook/PeopleViews/PeoplePageText.hpp"
#include "PeopleViews/ScopedQtLocale.hpp"

#include <gtest/gtest.h>

namespace pebblenook::app {
namespace {

using test::ScopedQtLocale;

// Sets only id, name and mount state; every other Drive field keeps its default, so the text under
// test can depend on nothing else.
Drive drive(std::int64_t id, const std::string& name, bool mounted) {
    Drive made;
    made.id = id;
    made.name = name;
    made.isMounted = mounted;
    return made;
}

class PeoplePageTextTest : public ::testing::Test {
protected:
    // Held for each test's lifetime so expected numbers use US grouping, e.g. 5000 shown as
    // "5,000".
    ScopedQtLocale locale_{QLocale(QLocale::English, QLocale::UnitedStates)};
};

TEST_F(PeoplePageTextTest, FirstWordsNameThePlaceAndHowFarItHasCome) {
    const std::vector<Drive> drives{drive(1, "Archive", true), drive(2, "Attic", false)};
    struct Case {
        FirstFolder first;
        const char* expected;
    };
    // The fields are drive id, folder, done and total. "Photos/2019" shows only its last part. An
    // empty folder falls back to the drive's name, and unknown drive 9 falls back to "that drive".
    // Unmounted Attic switches to the saved-previews wording and drops the trailing sentence. A 0
    // of 0 count gives the "nothing listed" sentence.
    const Case cases[] = {
        {{1, "Photos/2019", 1234, 5000},
         "Looking in \u201c2019\u201d first: 1,234 of 5,000 photos and clips done. Faces show up here as they are found."},
        {{1, "", 1, 2}, "Looking in \u201cArchive\u201d first: 1 of 2 photos and clips done. Faces show up here as they "
                        "are found."},
        {{9, "", 1, 2}, "Looking in \u201cthat drive\u201d first: 1 of 2 photos and clips done. Faces show up here as "
                        "they are found."},
        {{2, "Family", 3, 4}, "Looking at the saved previews in \u201cFamily\u201d first (Attic isn't plugged in): 3 of "
                              "4 photos and clips done."},
        {{2, "Family", 0, 0}, "Looking in \u201cFamily\u201d first, but Pebblenook has no photos or clips listed there."},
    };
    for (const Case& c : cases) {
        // Streams the folder so a failing row can be told apart from the others.
        EXPECT_EQ(PeoplePageText::firstWords(c.first, drives), QString::fromUtf8(c.expected)) << c.first.folder;
    }
    // With no first folder there is no sentence at all, not an empty string.
    EXPECT_EQ(PeoplePageText::firstWords(std::nullopt, drives), std::nullopt);
}

// With a cap of 300, 299 prints plainly and 300 gets "+". Once the singles are shown, the count is
// dropped from the label.
TEST_F(PeoplePageTextTest, SinglesToggleCountsAndMarksTheCap) {
    EXPECT_EQ(PeoplePageText::singlesToggle(2, false, 300), QStringLiteral("Show faces seen only once (2)"));
    EXPECT_EQ(PeoplePageText::singlesToggle(299, false, 300), QStringLiteral("Show faces seen only once (299)"));
    EXPECT_EQ(PeoplePageText::singlesToggle(300, false, 300), QStringLiteral("Show faces seen only once (300+)"));
    EXPECT_EQ(PeoplePageText::singlesToggle(300, true, 300), QStringLiteral("Hide faces seen only once"));
}

TEST_F(PeoplePageTextTest, TurnOnCaptionGivesTheDownloadSize) {
    // 120321954 bytes divided by 10^6 is 120.32, shown with one decimal as 120.3 MB. A size of 0
    // drops the parenthesis entirely.
    EXPECT_EQ(PeoplePageText::turnOnCaption(120321954), QStringLiteral("Downloads two small models once (120.3 MB)."));
    EXPECT_EQ(PeoplePageText::turnOnCaption(0), QStringLiteral("Downloads two small models once."));
}

TEST_F(PeoplePageTextTest, TitleAndEmptyStateFollowTheFilter) {
    EXPECT_EQ(PeoplePageText::title(std::nullopt), QStringLiteral("People on all drives"));
    EXPECT_EQ(PeoplePageText::title(drive(1, "Archive", true)), QStringLiteral("People on Archive"));
    EXPECT_EQ(PeoplePageText::emptyDescription(drive(1, "Archive", true)),
              QStringLiteral("No faces found on Archive yet. Choose All drives above to see everyone."));
}

// The unmounted drive's 12,345 pending faces are reported as photos and clips to go on its saved
// previews. Both progress maps are empty, so neither adds a line, and both numbers must come out
// grouped.
TEST_F(PeoplePageTextTest, StatusNumbersAreGrouped) {
    const std::optional<Drive> none;
    const std::vector<Drive> drives{drive(1, "Archive", false)};
    std::map<std::int64_t, DriveWork> work;
    work[1].faces = 12345;
    const std::map<std::int64_t, PeoplePageText::Progress> progress;
    const auto lines = PeoplePageText::statusLines(
        {.facesOn = true, .faceCount = 2500, .drive = none, .drives = drives, .work = work, .progress = progress,
         .photoProgress = progress});
    EXPECT_EQ(lines, (QStringList{QStringLiteral("2,500 faces found so far."),
                                  QStringLiteral("Looking at the saved previews of Archive: 12,345 photos and clips to "
                                                 "go.")}));
}

} // namespace
} // namespace pebblenook::app
