#include "LibraryModelFixture.hpp"

#include "AppSupport/LateWorker.hpp"
#include "AppSupport/QuietModelOptions.hpp"
#include "Pebblenook/LibraryView/DriveWorkMark.hpp"
#include "Pebblenook/LibraryView/StatusPill.hpp"
#include "PebblenookCore/Catalog/FileKind.hpp"
#include "PebblenookCore/Drives/FolderVolumeSource.hpp"
#include "PebblenookCore/Platform/TextRecognizer.hpp"
#include "PebblenookCore/Work/OCRWorker.hpp"
#include "Support/Gate.hpp"
#include "Support/RerunCurrentTest.hpp"

#include <QCoreApplication>
#include <QImage>
#include <QTest>

#include <cstdlib>

#include <sys/wait.h>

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

// Tesseract's data folder is looked for once per process: the case runs in a child of its
// own whose TESSDATA_PREFIX names an empty folder.
constexpr const char* noTextDataVariable = "PEBBLENOOK_TEST_NO_TEXT_DATA";

TEST_F(StatusPillOfARunningLoop, SaysWhyPicturesWaitWhenTesseractsEnglishDataIsMissing) {
    if (!std::getenv(noTextDataVariable)) {
        test::TempDirectory empty("pebblenook-no-tessdata");
        const auto output = dir.path() / "child.txt";
        const pid_t child = test::rerunCurrentTest(
            {std::string(noTextDataVariable) + "=1", "TESSDATA_PREFIX=" + empty.path().string() + "/"}, output);
        ASSERT_GT(child, 0);
        // Far beyond what it takes, for a loaded machine; a child still running then is killed.
        const auto status = test::awaitChildEnd(child, std::chrono::seconds(600));
        const std::string said = test::fileText(output);
        ASSERT_TRUE(status.has_value()) << said;
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << said;
        EXPECT_NE(said.find("[  PASSED  ] 1 test."), std::string::npos) << said;
        return;
    }
    ASSERT_THROW(platform::TextRecognizer(), std::runtime_error) << "no English data in the child";
    QImage page(1200, 800, QImage::Format_RGB32);
    page.fill(Qt::white);
    ASSERT_TRUE(page.save(QString::fromStdString(dir.write("Scans/page.png").string()), "PNG"));
    const auto ocr = std::make_shared<test::LateWorker<OCRWorker>>("ocr");
    start({ocr});
    ocr->open(model->sharedCatalog());
    StatusPill pill(*model);
    pill.show();

    model->addFolder(dir.path() / "Scans");
    const QString why = QStringLiteral("Can't read text in pictures: install tesseract-ocr-eng");
    // The loop has tried the picture and gone idle; the work counts say it waits.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pill.text() == why; }, 120'000)) << pill.text().toStdString();
    EXPECT_NE(pill.state(), State::upToDate);
    EXPECT_TRUE(pill.help().contains(QStringLiteral("tesseract-ocr-eng"))) << pill.help().toStdString();
    const auto passOCR = model->catalog().pool().read([](Connection& db) {
        return db.fetchScalar<std::int64_t>("SELECT pass_ocr FROM files WHERE name = 'page.png'");
    });
    EXPECT_EQ(passOCR, 0) << "the picture still waits for its text";
}

} // namespace
