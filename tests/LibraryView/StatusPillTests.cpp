#include "LibraryModelFixture.hpp"

#include "AppSupport/QuietModelOptions.hpp"
#include "Pebblenook/LibraryView/DriveWorkMark.hpp"
#include "Pebblenook/LibraryView/StatusPill.hpp"
#include "PebblenookCore/Catalog/FileKind.hpp"
#include "Support/Gate.hpp"

#include <QCoreApplication>
#include <QTest>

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

// A pass whose first batch holds the loop until the test lets it go, and finds nothing.
class HeldPass final : public Worker {
public:
    std::string name() const override { return "sizes"; }
    int runBatch(int, std::stop_token) override {
        gate.pass();
        return 0;
    }
    test::Gate gate;
};

// A model whose background loop runs the test's passes, on a catalogue of its own, with
// folders as its only drives.
class StatusPillOfARunningLoop : public ::testing::Test {
protected:
    void TearDown() override {
        if (!model) return;
        model->manager().stop();
        model->manager().waitUntilIdle();
        deliver();
    }
    void start(Scheduler::Workers workers) {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        auto options = test::quietModelOptions(CatalogPaths(dir.path() / "root"), diagnostics, false);
        options.workers = std::move(workers);
        model = std::make_unique<AppModel>(std::move(options));
        deliver();
    }
    void deliver() {
        QCoreApplication::sendPostedEvents(model.get());
        model->waitForReads();
    }

    test::TempDirectory dir{"pebblenook-status-pill"};
    Diagnostics diagnostics;
    std::unique_ptr<AppModel> model;
};

TEST_F(StatusPillOfARunningLoop, SaysWorkIsUnderWayUntilTheLoopFirstReports) {
    const auto held = std::make_shared<HeldPass>();
    struct Release {
        test::Gate& gate;
        ~Release() { gate.open(); }
    } release{held->gate};
    start({held});
    ASSERT_TRUE(held->gate.reached()) << "the loop runs its first batch";
    deliver();
    StatusPill pill(*model);
    pill.show();
    EXPECT_EQ(pill.state(), State::working);
    EXPECT_EQ(pill.text(), QStringLiteral("Building previews and search data…"));

    held->gate.open();
    // The limit only keeps a broken build from hanging.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pill.state() != State::working; }, 60'000));
    EXPECT_EQ(pill.text(), QStringLiteral("Up to date"));
}

} // namespace
