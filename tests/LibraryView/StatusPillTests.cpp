#include "LibraryModelFixture.hpp"

#include "Pebblenook/LibraryView/DriveWorkMark.hpp"
#include "Pebblenook/LibraryView/StatusPill.hpp"
#include "PebblenookCore/Catalog/FileKind.hpp"

using namespace pebblenook;
using namespace pebblenook::app;
using State = StatusPillTexts::State;

namespace {

class StatusPillTest : public test::LibraryModelTest {};

TEST_F(StatusPillTest, FollowsTheModelFromUpToDateToReadingToPaused) {
    const auto id = addDrive(stored("Archive"));
    StatusPill pill(*model);
    pill.show();
    EXPECT_EQ(pill.state(), State::upToDate);
    EXPECT_EQ(pill.text(), QStringLiteral("Up to date"));
    EXPECT_EQ(pill.help(), QString());

    IndexProgress walk;
    walk.driveId = id;
    walk.scanned = 1000;
    model->receive(DriveManager::Event{DriveManager::Indexing{walk}});
    deliver();
    EXPECT_EQ(pill.state(), State::reading);
    EXPECT_EQ(pill.text(), QStringLiteral("Reading Archive… 1,000 files"));
    EXPECT_EQ(pill.help(), QString::fromUtf8(StatusPillTexts::readingHelp));

    walk.finished = true;
    model->receive(DriveManager::Event{DriveManager::Indexing{walk}});
    model->receive(SchedulerStatus::paused("Paused on battery power"));
    deliver();
    EXPECT_EQ(pill.state(), State::paused);
    EXPECT_EQ(pill.text(), QStringLiteral("Paused on battery power"));
    EXPECT_EQ(pill.help(), QString());
}

TEST_F(StatusPillTest, WorkMarkFollowsTheWorkCounts) {
    const auto id = addDrive(stored("Archive"));
    DriveWorkMark mark(*model, model->drives().front());
    // A drive with no files has nothing to show.
    EXPECT_EQ(mark.mark(), WorkMarkChoice::Mark::none);
    EXPECT_EQ(mark.toolTip(), QString());
    model->catalog().pool().write([&](Connection& db) {
        db.execute("INSERT INTO files (drive_id, path, name, ext, size, modified, created, kind, is_dir) "
                   "VALUES (?, 'a.txt', 'a.txt', 'txt', 100, 0, 0, ?, 0)",
                   {id, FileKind::of("txt").rawValue()});
    });
    model->refreshWork(true);
    deliver();
    EXPECT_EQ(mark.mark(), WorkMarkChoice::Mark::busy);
    EXPECT_TRUE(mark.toolTip().startsWith(QStringLiteral("Waiting its turn: ")));
}

} // namespace
