#include "SettingsFixture.hpp"

#include "AppSupport/LateWorker.hpp"
#include "Pebblenook/PebblenookApp/StorageSettings.hpp"
#include "PebblenookCore/Drives/FolderVolumeSource.hpp"
#include "PebblenookCore/Work/ThumbnailWorker.hpp"

#include <QImage>
#include <QPushButton>
#include <QTest>

#include <string>
#include <vector>

namespace pebblenook::test {
namespace {

// The preview files of the files whose preview is recorded as made.
std::vector<std::filesystem::path> previewsMade(Catalog& catalog) {
    std::vector<std::filesystem::path> made;
    catalog.pool().read([&](Connection& db) {
        db.forEach("SELECT drive_id, id FROM files WHERE pass_thumb = 1", {}, [&](const Row& row) {
            made.push_back(catalog.paths().thumbURL(row.get<std::int64_t>("drive_id"), row.get<std::int64_t>("id")));
        });
    });
    return made;
}

// A folder drive of photos whose previews the real preview pass makes, in a running
// background loop whose sleeps and rests are held by a fake clock that never moves: once
// idle, the loop looks for work again only when something wakes it.
class ClearThumbnailsOnAFakeLoopClock : public SettingsModelTest {
protected:
    static constexpr int photos = 3;

    void SetUp() override {
        for (int i = 0; i < photos; ++i) {
            QImage photo(400, 300, QImage::Format_RGB32);
            photo.fill(Qt::darkCyan);
            const auto path = dir.write("Trip/photo " + std::to_string(i) + ".jpg");
            ASSERT_TRUE(photo.save(QString::fromStdString(path.string()), "JPG"));
        }
        SettingsModelTest::SetUp();
        previews->open(model->sharedCatalog());
        statuses = QObject::connect(model.get(), &app::AppModel::schedulerStatusChanged,
                                    [this] { seen.push_back(model->schedulerStatus()); });
    }
    void TearDown() override {
        QObject::disconnect(statuses);
        model->manager().stop();
        model->manager().waitUntilIdle();
        SettingsModelTest::TearDown();
    }
    void adjust(app::AppModel::Options& options) override {
        options.screenshotMode = false;
        options.volumes = std::make_shared<FolderVolumeSource>();
        options.workers = Scheduler::Workers{previews};
        options.loopClock = loopClock;
    }
    // Waits until the statuses seen since `seen` was last emptied end with the loop working
    // on the previews from its first batch and then idle, every preview made, and the loop asleep.
    ::testing::AssertionResult previewsMadeThenIdle() {
        // The limit only keeps a broken build from hanging.
        const bool done = QTest::qWaitFor(
            [&] {
                return previewsMade(model->catalog()).size() == std::size_t(photos) && seen.size() >= 2 &&
                       seen.back().isIdle() && seen[seen.size() - 2] == SchedulerStatus::working("thumbnails", 0);
            },
            120'000);
        if (!done) return ::testing::AssertionFailure() << previewsMade(model->catalog()).size() << " previews made";
        loopClock->waitForSleepers(1);
        return ::testing::AssertionSuccess();
    }

    std::shared_ptr<FakeClock> loopClock = std::make_shared<FakeClock>();
    std::shared_ptr<LateWorker<ThumbnailWorker>> previews = std::make_shared<LateWorker<ThumbnailWorker>>("thumbnails");
    QMetaObject::Connection statuses;
    std::vector<SchedulerStatus> seen;
};

TEST_F(ClearThumbnailsOnAFakeLoopClock, ClearingWakesTheLoopWhichMakesThePreviewsAgainAtOnce) {
    seen.clear();
    model->addFolder(dir.path() / "Trip");
    ASSERT_TRUE(previewsMadeThenIdle());

    app::StorageSettings storage(*model);
    storage.show();
    auto* clear = storage.findChild<QPushButton*>(QStringLiteral("clearThumbnails"));
    ASSERT_NE(clear, nullptr);
    seen.clear();
    QTest::mouseClick(clear, Qt::LeftButton);
    ASSERT_TRUE(previewsMade(model->catalog()).empty());

    EXPECT_TRUE(previewsMadeThenIdle()) << "the previews waited for a loop that was not woken";
    for (const auto& preview : previewsMade(model->catalog())) EXPECT_TRUE(std::filesystem::exists(preview)) << preview;
}

} // namespace
} // namespace pebblenook::test
