#include "Pebblenook/LibraryView/WorkMarkChoice.hpp"

#include <QLocale>
#include <gtest/gtest.h>

using namespace pebblenook;
using pebblenook::app::WorkMarkChoice;
using Mark = WorkMarkChoice::Mark;

namespace {

struct MarkCase {
    const char* what;
    bool mounted;
    bool paused;
    std::int64_t files, thumb, tags;
    Mark mark;
    const char* help;  // null: not checked here
};

DriveWork workOf(const MarkCase& c) {
    DriveWork w;
    w.files = c.files;
    w.thumb = c.thumb;
    w.tags = c.tags;
    return w;
}

TEST(WorkMarkChoice, MarkAndTooltipOfEachState) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const MarkCase cases[] = {
        {"empty drive", true, true, 0, 5, 5, Mark::none, ""},
        {"paused with work, unplugged", false, true, 10, 5, 0, Mark::paused,
         "Paused at 90%. Right-click the drive and choose Resume enrichment to carry on."},
        {"paused with only tags left", true, true, 10, 0, 10, Mark::paused, nullptr},
        {"paused and done", true, true, 10, 0, 0, Mark::doneMounted, "Fully indexed. Safe to eject."},
        {"plugged in with previews to make", true, false, 10, 5, 0, Mark::busy, nullptr},
        {"unplugged with previews to make", false, false, 10, 5, 0, Mark::partlyIndexed,
         "Partly indexed: 90% done. File names are searchable now. Plug the drive in and Pebblenook finishes the rest."},
        {"plugged in, only tags left", true, false, 10, 0, 10, Mark::doneMounted,
         "Everything that needs the drive is done, so it is safe to eject. The last of the search data is finished "
         "from this computer."},
        {"unplugged, only tags left", false, false, 10, 0, 10, Mark::doneAway, "Fully indexed."},
        {"unplugged and done", false, false, 10, 0, 0, Mark::doneAway, "Fully indexed."},
    };
    for (const MarkCase& c : cases) {
        Drive drive;
        drive.id = 1;
        drive.isMounted = c.mounted;
        drive.paused = c.paused;
        const DriveWork work = workOf(c);
        const Mark mark = WorkMarkChoice::choose(drive, &work);
        EXPECT_EQ(mark, c.mark) << c.what;
        if (c.help) {
            EXPECT_EQ(WorkMarkChoice::help(mark, drive, work, std::nullopt), QString::fromUtf8(c.help)) << c.what;
        }
    }
    Drive drive;
    EXPECT_EQ(WorkMarkChoice::choose(drive, nullptr), Mark::none);
}

TEST(WorkMarkChoice, BusyTooltipListsUnfinishedPassesAndGroupsOnlyTheHashCount) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Drive drive;
    drive.id = 4;
    drive.isMounted = true;
    DriveWork work;
    work.files = 2000;
    work.thumb = 1300;   // previews 35%
    work.ocr = 400;      // text in images 80%
    work.hashes = 1200;
    const QString tail = QStringLiteral(": ") + QString::number(work.percent()) +
                         QStringLiteral("% done. Keep this drive connected. Still to do: previews 35%, text in images "
                                        "80%, duplicate check: 1,200 files to go.");
    EXPECT_EQ(WorkMarkChoice::busyHelp(drive, work, 4), QStringLiteral("Indexing now") + tail);
    EXPECT_EQ(WorkMarkChoice::busyHelp(drive, work, 9), QStringLiteral("Waiting its turn") + tail);
    EXPECT_EQ(WorkMarkChoice::busyHelp(drive, work, std::nullopt), QStringLiteral("Waiting its turn") + tail);

    // Only camera facts left: the list names that pass instead of ending empty.
    DriveWork facts;
    facts.files = 10;
    facts.meta = 3;
    EXPECT_EQ(WorkMarkChoice::choose(drive, &facts), Mark::busy);
    EXPECT_TRUE(WorkMarkChoice::busyHelp(drive, facts, 4).endsWith(QStringLiteral("Still to do: camera and format.")));
}

} // namespace
