#include "Pebblenook/LibraryView/StatusPillTexts.hpp"

#include <QLocale>
#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace pebblenook;
using pebblenook::app::StatusPillTexts;

namespace {

class StatusPillTextsTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    static Drive drive(std::int64_t id, const char* name, bool mounted = true, bool paused = false) {
        Drive d;
        d.id = id;
        d.name = name;
        d.isMounted = mounted;
        d.paused = paused;
        return d;
    }
    static IndexProgress walk(std::int64_t driveId, std::int64_t scanned, bool finished = false) {
        IndexProgress p;
        p.driveId = driveId;
        p.scanned = scanned;
        p.finished = finished;
        return p;
    }
    // Previews 42% done on a drive of 100 files, and a duplicate check of 1,200 files to go.
    static DriveWork someWork() {
        DriveWork w;
        w.files = 100;
        w.thumb = 58;
        w.hashes = 1200;
        return w;
    }

    StatusPillTexts::Inputs inputs() { return {progress, status, workingDriveId, drives, work}; }

    std::map<std::int64_t, IndexProgress> progress;
    SchedulerStatus status = SchedulerStatus::idle();
    std::optional<std::int64_t> workingDriveId;
    std::vector<Drive> drives{drive(1, "Archive"), drive(2, "Travel")};
    std::map<std::int64_t, DriveWork> work;
};

TEST_F(StatusPillTextsTest, ReadingNamesTheDriveGroupsTheCountAndCountsTheOtherWalks) {
    progress[1] = walk(1, 12345);
    EXPECT_EQ(StatusPillTexts::readingText(inputs(), progress[1], 0), QStringLiteral("Reading Archive… 12,345 files"));
    EXPECT_EQ(StatusPillTexts::readingText(inputs(), progress[1], 1),
              QStringLiteral("Reading Archive… 12,345 files (+1 more)"));
    EXPECT_EQ(StatusPillTexts::readingText(inputs(), walk(2, 1000), 0), QStringLiteral("Reading Travel… 1,000 files"));
}

TEST_F(StatusPillTextsTest, AWalkOfADriveNotListedYetIsCataloguingWithoutTheOthers) {
    EXPECT_EQ(StatusPillTexts::readingText(inputs(), walk(9, 1000), 3), QStringLiteral("Cataloguing… 1,000 files"));
}

TEST_F(StatusPillTextsTest, ReadingWinsAndFinishedWalksDropOut) {
    status = SchedulerStatus::working("thumbnails", 3);
    progress[1] = walk(1, 10);
    progress[2] = walk(2, 20);
    EXPECT_EQ(StatusPillTexts::state(inputs()), StatusPillTexts::State::reading);
    EXPECT_EQ(StatusPillTexts::readers(progress).size(), 2u);

    progress[1].finished = true;
    progress[2].finished = true;
    EXPECT_EQ(StatusPillTexts::state(inputs()), StatusPillTexts::State::working);
    status = SchedulerStatus::paused("On battery power");
    EXPECT_EQ(StatusPillTexts::state(inputs()), StatusPillTexts::State::paused);
    status = SchedulerStatus::idle();
    EXPECT_EQ(StatusPillTexts::state(inputs()), StatusPillTexts::State::upToDate);
}

TEST_F(StatusPillTextsTest, WorkingTextOfEachKindOfPass) {
    workingDriveId = 1;
    work[1] = someWork();
    struct Case {
        const char* pass;
        QString text;
    };
    const Case cases[] = {
        {"thumbnails", QStringLiteral("Archive: previews 42%")},
        {"hashes", QStringLiteral("Archive: duplicate check…")},
        {"sizes", QStringLiteral("Building previews and search data…")},
        // No pass reported yet since launch.
        {"", QStringLiteral("Building previews and search data…")},
    };
    for (const Case& c : cases) EXPECT_EQ(StatusPillTexts::workingText(inputs(), c.pass), c.text) << c.pass;

    // A pass with a percentage but no counts read yet.
    work.clear();
    EXPECT_EQ(StatusPillTexts::workingText(inputs(), "thumbnails"), QStringLiteral("Archive: previews…"));
    // No drive being worked on, or one no longer listed.
    for (const std::optional<std::int64_t> id : {std::optional<std::int64_t>(), std::optional<std::int64_t>(7)}) {
        workingDriveId = id;
        EXPECT_EQ(StatusPillTexts::workingText(inputs(), "thumbnails"), QStringLiteral("Building previews and search data…"));
    }
}

TEST_F(StatusPillTextsTest, HelpSaysHowFarTheWorkingDriveIsAndListsOnlyDrivesThatCanGoNext) {
    const QString always = QStringLiteral(
        "File names are already searchable. Previews, document text and photo and video tags are built in the "
        "background, one drive at a time. A drive with a green check mark in the list is finished and can be "
        "ejected. You can also quit Pebblenook or eject at any time: finished work is kept, and anything "
        "unfinished picks up the next time Pebblenook runs with the drive connected.");
    drives = {drive(1, "Archive"), drive(2, "Travel"), drive(3, "Paused", true, true), drive(4, "Away", false),
              drive(5, "Tags only"), drive(6, "Photos")};
    DriveWork tagsOnly;
    tagsOnly.files = 10;
    tagsOnly.tags = 10;
    work = {{1, someWork()}, {2, someWork()}, {3, someWork()}, {4, someWork()}, {5, tagsOnly}, {6, someWork()}};
    workingDriveId = 1;
    EXPECT_EQ(StatusPillTexts::workingHelp(inputs()),
              QStringLiteral("Working on Archive now: ") + QString::number(someWork().percent()) +
                  QStringLiteral("% of all its background work is done. Next in line: Travel, Photos. ") + always);

    workingDriveId.reset();
    EXPECT_EQ(StatusPillTexts::workingHelp(inputs()), QStringLiteral("Next in line: Archive, Travel, Photos. ") + always);
    work.clear();
    EXPECT_EQ(StatusPillTexts::workingHelp(inputs()), always);
}

} // namespace
