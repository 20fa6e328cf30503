/*
 * Checks the duplicates page in two layers. First, the static text builders of DuplicatesView and
 * DuplicateSetRow are called directly with hand-made summaries and sets. Then a live
 * DuplicatesView is built over a LibraryModelTest catalog with two drives, and that catalog is
 * filled by raw SQL inserts. Each widget test shows the page, waits for the model's background
 * reads, and finds children by object name. Reloads go through reload(), setScope(), the review
 * button, the showReviewed box or scheduler status reports, and each finishes with the loaded
 * signal.
 */
#include "LibraryView/LibraryModelFixture.hpp"
#include "Pebblenook/SelectsViews/DuplicateSetRow.hpp"
#include "Pebblenook/SelectsViews/DuplicatesView.hpp"

#include <QCheckBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

using pebblenook::app::DuplicateSetRow;
using pebblenook::app::DuplicatesView;
using namespace pebblenook;
using namespace pebblenook::test;

namespace {

// Builds a set with one copy for each entry of driveIds, so a repeated id puts two copies on one
// drive. File ids are the 1-based positions, paths are "copy0", "copy1" and so on, and every copy
// shares one size and hash. For example, {1, 1, 2} gives three copies, two of them on drive 1.
DuplicateSet setOf(std::int64_t size, const std::vector<std::int64_t>& driveIds) {
    DuplicateSet set;
    set.size = size;
    set.hash = "h";
    for (std::size_t i = 0; i < driveIds.size(); ++i) {
        DuplicateCopy copy;
        copy.file.id = std::int64_t(i + 1);
        copy.file.driveId = driveIds[i];
        copy.file.path = "copy" + std::to_string(i);
        copy.drive.id = driveIds[i];
        set.copies.push_back(copy);
    }
    return set;
}

// The en_US default locale makes 1234 read "1,234", and the reset at the end restores the C locale
// for later tests. The scope picks which pair of counts is used: crossDrive* for differentDrives,
// sameDrive* for sameDrive, and sets with wastedBytes for all. The "marked OK" tail appears only
// while reviewedSets is nonzero. Sizes use 1000-based units, so 3'400'000'000 reads "3.4 GB".
TEST(DuplicatesTexts, SummaryLineFollowsTheScope) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    DuplicateSummary summary;
    summary.sets = 1234;
    summary.wastedBytes = 5'000'000'000;
    summary.crossDriveSets = 12;
    summary.crossDriveBytes = 3'400'000'000;
    summary.sameDriveSets = 1;
    summary.sameDriveBytes = 2'000'000;
    summary.reviewedSets = 2;
    EXPECT_EQ(DuplicatesView::summaryLine(summary, DuplicateScope::differentDrives),
              QStringLiteral("12 files on more than one drive · 3.4 GB in the copies on other drives · 2 marked OK"));
    EXPECT_EQ(DuplicatesView::summaryLine(summary, DuplicateScope::sameDrive),
              QStringLiteral("1 file with extra copies on the same drive · 2 MB in those extra copies · 2 marked OK"));
    summary.reviewedSets = 0;
    EXPECT_EQ(DuplicatesView::summaryLine(summary, DuplicateScope::all),
              QStringLiteral("1,234 files with copies · 5 GB in extra copies"));
    QLocale::setDefault(QLocale::c());
}

TEST(DuplicatesTexts, SetLineAndExtraBytesOfEachScope) {
    // The extra bytes for {1, 1, 2} at 1 GB each work out as follows: differentDrives counts 1 GB
    // (two drives, one beyond the first), sameDrive counts 1 GB (the second copy on drive 1), and
    // all counts (3 − 1) × 1 GB = 2 GB.
    const DuplicateSet three = setOf(1'000'000'000, {1, 1, 2});
    EXPECT_EQ(DuplicateSetRow::setLine(three), QStringLiteral("3 copies on 2 drives · 1 GB each"));
    EXPECT_EQ(DuplicateSetRow::extraBytes(three, DuplicateScope::differentDrives), 1'000'000'000);
    EXPECT_EQ(DuplicateSetRow::extraBytes(three, DuplicateScope::sameDrive), 1'000'000'000);
    EXPECT_EQ(DuplicateSetRow::extraBytes(three, DuplicateScope::all), 2'000'000'000);
    EXPECT_EQ(DuplicateSetRow::setLine(setOf(300'000, {4, 4})), QStringLiteral("2 copies on 1 drive · 300 KB each"));

    // A default Drive is neither mounted nor remote, so it gets the "plugged in" wording. A remote
    // URL switches the wording to "connected", and isMounted overrides both.
    Drive drive;
    EXPECT_EQ(DuplicateSetRow::revealTitle(drive), QStringLiteral("Show when plugged in"));
    drive.remoteURL = "smb://nas/share";
    EXPECT_EQ(DuplicateSetRow::revealTitle(drive), QStringLiteral("Show when connected"));
    drive.isMounted = true;
    EXPECT_EQ(DuplicateSetRow::revealTitle(drive), QStringLiteral("Show in Folder"));
}

// Pending hashes take precedence over the reviewed count, and the loop shows that both texts are
// the same for every scope. A null summary gives the plain title and the scope's own sentence.
// With the third argument true, the reviewed count is not mentioned even though reviewedSets is 3.
TEST(DuplicatesTexts, EmptyPageSaysWhyItIsEmpty) {
    DuplicateSummary pending;
    pending.pendingHashes = 5;
    pending.reviewedSets = 3;
    DuplicateSummary reviewed;
    reviewed.reviewedSets = 3;
    for (const auto scope : DuplicateScope::allCases) {
        EXPECT_EQ(DuplicatesView::emptyTitle(pending), QStringLiteral("Still checking"));
        EXPECT_EQ(DuplicatesView::emptyDescription(pending, scope, false),
                  QStringLiteral("5 files still need checking for copies. Pebblenook checks them on its own while "
                                 "their drives are plugged in."));
        EXPECT_EQ(DuplicatesView::emptyDescription(reviewed, scope, false),
                  QStringLiteral("Nothing left to review here. You've marked 3 sets as OK."));
    }
    EXPECT_EQ(DuplicatesView::emptyTitle(std::nullopt), QStringLiteral("No copies found"));
    EXPECT_EQ(DuplicatesView::emptyDescription(reviewed, DuplicateScope::differentDrives, true),
              QStringLiteral("No file is on more than one of your drives."));
    EXPECT_EQ(DuplicatesView::emptyDescription(std::nullopt, DuplicateScope::sameDrive, false),
              QStringLiteral("No drive has extra copies of the same file."));
    EXPECT_EQ(DuplicatesView::emptyDescription(std::nullopt, DuplicateScope::all, false),
              QStringLiteral("No duplicate files found."));
}

// Fixture with two stored drives, card and disk. addSet writes one file to each of them, so every
// set it makes spans both drives.
class DuplicatesViewTest : public LibraryModelTest {
protected:
    // Two files of one size and hash, one on each drive.
    void addSet(std::int64_t size, const std::string& hash) {
        model->catalog().pool().write([&](Connection& db) {
            for (const std::int64_t drive : {card, disk}) {
                db.execute("INSERT INTO files (drive_id, path, name, ext, size, modified, created, kind, is_dir, hash) "
                           "VALUES (?, ?, ?, 'mov', ?, 0, 0, 'video', 0, ?)",
                           {drive, "Clips/" + hash + ".mov", hash + ".mov", size, hash});
            }
        });
    }
    // Counts the rows of duplicate_reviewed on the read side of the pool. The callback stores the
    // single count value, and the result stays 0 if no row comes back.
    std::int64_t reviewRows() {
        return model->catalog().pool().read([](Connection& db) {
            std::int64_t n = 0;
            db.forEach("SELECT count(*) AS n FROM duplicate_reviewed", {}, [&](const Row& row) { n = row.get<std::int64_t>("n"); });
            return n;
        });
    }
    void SetUp() override {
        LibraryModelTest::SetUp();
        card = addDrive(stored("Card"));
        disk = addDrive(stored("Disk", false));
    }

    std::int64_t card = 0;
    std::int64_t disk = 0;
};

// Exactly setLimit sets are made, each with its own size and hash; the assertion shows setLimit is
// 300. The footer is shown at 300 sets and hidden again at 299.
TEST_F(DuplicatesViewTest, TheFooterShowsAtTheSetLimitAndNotBelow) {
    for (int i = 0; i < DuplicatesView::setLimit; ++i) addSet(300'000 + i, "hash" + std::to_string(i));
    DuplicatesView page(*model);
    page.show();
    model->waitForReads();
    ASSERT_EQ(page.sets().size(), 300u);
    EXPECT_FALSE(page.findChild<QLabel*>(QStringLiteral("footer"))->isHidden());

    // Deleting both files with hash0 removes that whole set. The page only shows the change after
    // the explicit reload and the wait that follows it.
    model->catalog().pool().write([](Connection& db) { db.execute("DELETE FROM files WHERE hash = 'hash0'"); });
    page.reload();
    model->waitForReads();
    ASSERT_EQ(page.sets().size(), 299u);
    EXPECT_TRUE(page.findChild<QLabel*>(QStringLiteral("footer"))->isHidden());
}

// Marking a set OK adds one review row and hides the set. The empty page then reports the marked
// count. Turning on showReviewed lists the set again with its "reviewed" label and an undo button,
// and undoing deletes the row while the set stays listed as not reviewed.
TEST_F(DuplicatesViewTest, MarkAsOkWritesAReviewRowAndUndoDeletesIt) {
    addSet(500'000, "same");
    DuplicatesView page(*model);
    page.show();
    model->waitForReads();
    ASSERT_EQ(page.sets().size(), 1u);
    auto* row = page.findChild<DuplicateSetRow*>();
    ASSERT_NE(row, nullptr);
    auto* review = row->findChild<QPushButton*>(QStringLiteral("review"));
    EXPECT_EQ(review->text(), QStringLiteral("Mark as OK, keep these copies"));
    review->click();
    model->waitForReads();
    EXPECT_EQ(reviewRows(), 1);
    EXPECT_TRUE(page.sets().empty());  // marked sets are hidden
    ASSERT_TRUE(page.summary());
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("emptyDescription"))->text(),
              QStringLiteral("Nothing left to review here. You've marked 1 sets as OK."));

    page.findChild<QCheckBox*>(QStringLiteral("showReviewed"))->click();
    model->waitForReads();
    ASSERT_EQ(page.sets().size(), 1u);
    row = page.findChild<DuplicateSetRow*>();
    EXPECT_NE(row->findChild<QLabel*>(QStringLiteral("reviewed")), nullptr);
    review = row->findChild<QPushButton*>(QStringLiteral("review"));
    EXPECT_EQ(review->text(), QStringLiteral("Undo: needs review again"));
    review->click();
    model->waitForReads();
    EXPECT_EQ(reviewRows(), 0);
    ASSERT_EQ(page.sets().size(), 1u);
    EXPECT_FALSE(page.sets().front().reviewed);
}

// The extra bytes were set in a fixed-pitch font, whose space is as wide as a digit:
// "+325 KB" read "+325  KB". Digits keep one width; the space is an ordinary one.
TEST_F(DuplicatesViewTest, TheExtraBytesReadWithOneSpaceAndDigitsOfOneWidth) {
    // 325'000 bytes gives "+325 KB". The checks require that the extra label's space is no wider
    // than 1.25 times the name label's space, and that digits 1 to 9 each have the same advance as
    // 0.
    addSet(325'000, "same");
    DuplicatesView page(*model);
    page.show();
    model->waitForReads();
    auto* row = page.findChild<DuplicateSetRow*>();
    ASSERT_NE(row, nullptr);
    const auto* extra = row->findChild<QLabel*>(QStringLiteral("extra"));
    const auto* name = row->findChild<QLabel*>(QStringLiteral("name"));
    ASSERT_TRUE(extra && name);
    EXPECT_EQ(extra->text(), QStringLiteral("+325 KB"));
    const QFontMetricsF digits(extra->font());
    const QFontMetricsF words(name->font());
    EXPECT_LE(digits.horizontalAdvance(QLatin1Char(' ')), words.horizontalAdvance(QLatin1Char(' ')) * 1.25)
        << extra->font().family().toStdString();
    for (const QChar digit : QStringLiteral("123456789")) {
        EXPECT_DOUBLE_EQ(digits.horizontalAdvance(digit), digits.horizontalAdvance(QLatin1Char('0'))) << digit.toLatin1();
    }
}

// The empty state's symbol must be visible, must carry a pixmap, and must sit higher on the page
// than the title.
TEST_F(DuplicatesViewTest, TheEmptyPageShowsItsSymbolAboveItsTitle) {
    DuplicatesView page(*model);
    page.show();
    model->waitForReads();
    ASSERT_TRUE(page.sets().empty());
    const auto* symbol = page.findChild<QLabel*>(QStringLiteral("emptySymbol"));
    ASSERT_NE(symbol, nullptr);
    EXPECT_TRUE(symbol->isVisibleTo(&page));
    EXPECT_FALSE(symbol->pixmap().isNull());
    EXPECT_LT(symbol->y(), page.findChild<QLabel*>(QStringLiteral("emptyTitle"))->y());
}

// Both setScope calls start a load back to back, yet loaded fires only once. The summary text is
// the "all" scope's wording, which shows that the earlier sameDrive result was dropped.
TEST_F(DuplicatesViewTest, OnlyTheNewestLoadIsShown) {
    DuplicatesView page(*model);
    page.show();
    model->waitForReads();
    addSet(400'000, "a");
    QSignalSpy loads(&page, &DuplicatesView::loaded);
    page.setScope(DuplicateScope::sameDrive);
    page.setScope(DuplicateScope::all);
    model->waitForReads();
    EXPECT_EQ(loads.count(), 1);
    EXPECT_EQ(page.sets().size(), 1u);
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("summaryLine"))->text().left(17), QStringLiteral("1 file with copie"));
}

// A status report reloads the page only while it has no sets and at least 5 s have passed since
// the last reload. The report right after show is ignored, the one after 6 s reloads, and once
// sets are present even a 60 s gap is not enough.
TEST_F(DuplicatesViewTest, StatusChangesReloadOnlyAnEmptyPageAndNotTooOften) {
    DuplicatesView page(*model);
    page.show();
    model->waitForReads();
    QSignalSpy loads(&page, &DuplicatesView::loaded);
    // Hands the model a "hashes" working status with the given done count, and delivers it before
    // the spy is read.
    auto status = [&](int done) {
        model->receive(SchedulerStatus::working("hashes", done));
        deliver();
    };
    status(1);
    EXPECT_EQ(loads.count(), 0);  // the last reload began less than 5 s ago
    clock->advance(std::chrono::seconds(6));
    status(2);
    EXPECT_EQ(loads.count(), 1);

    addSet(400'000, "b");
    page.reload();
    model->waitForReads();
    ASSERT_EQ(loads.count(), 2);
    clock->advance(std::chrono::seconds(60));
    status(3);
    EXPECT_EQ(loads.count(), 2);  // a page with sets is left alone
}

} // namespace
