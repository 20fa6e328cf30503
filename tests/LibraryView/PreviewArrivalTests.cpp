#include "DrivePageFixture.hpp"

#include "AppSupport/TestWindows.hpp"
#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/LibraryView/DrivePage.hpp"
#include "Pebblenook/LibraryView/DrivePageLayout.hpp"
#include "Pebblenook/LibraryView/DrivePageModel.hpp"
#include "Pebblenook/LibraryView/FileTile.hpp"
#include "Pebblenook/LibraryView/FolderContentsModel.hpp"
#include "Pebblenook/LibraryView/FolderGrid.hpp"
#include "Pebblenook/LibraryView/FolderTable.hpp"
#include "Pebblenook/LibraryView/LibraryView.hpp"
#include "PebblenookCore/Drives/FolderVolumeSource.hpp"
#include "PebblenookCore/Platform/DirectoryReader.hpp"
#include "PebblenookCore/Work/ThumbnailWorker.hpp"
#include "Support/TempDirectory.hpp"

#include <QCoreApplication>
#include <QImage>
#include <QScrollBar>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace pebblenook::test {
namespace {

using app::DrivePageLayout;

// The real preview pass, handed the model's catalogue once the model has opened it. While
// held, a batch waits as the loop does on a long batch of another drive's files.
class HeldPreviews final : public Worker {
public:
    std::string name() const override { return "thumbnails"; }
    int runBatch(int limit, std::stop_token stop) override {
        std::shared_ptr<Worker> worker;
        {
            std::unique_lock lock(lock_);
            changed_.wait(lock, stop, [&] { return !held_; });
            worker = worker_;
        }
        return worker && !stop.stop_requested() ? worker->runBatch(limit, stop) : 0;
    }
    void open(const std::shared_ptr<Catalog>& catalog) {
        std::lock_guard lock(lock_);
        worker_ = std::make_shared<ThumbnailWorker>(catalog);
    }
    void release() {
        {
            std::lock_guard lock(lock_);
            held_ = false;
        }
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable_any changed_;
    bool held_ = true;
    std::shared_ptr<Worker> worker_;
};

// Holds the catalogue's writer on a thread of its own until it goes, as a long write does:
// writes of other threads (the walk's saves) wait, reads go on.
class WriterHold {
public:
    explicit WriterHold(DatabasePool& pool)
        : thread_([this, &pool] {
              pool.write([this](Connection&) {
                  std::unique_lock lock(lock_);
                  held_ = true;
                  changed_.notify_all();
                  changed_.wait(lock, [&] { return released_; });
              });
          }) {
        std::unique_lock lock(lock_);
        changed_.wait(lock, [&] { return held_; });
    }
    ~WriterHold() {
        {
            std::lock_guard lock(lock_);
            released_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
    std::thread thread_;
};

// The library on a catalogue of its own, with folders as its only drives, a running
// background loop whose one pass is the real preview pass, and the system's clock.
class PreviewArrivalTest : public ::testing::Test {
protected:
    void SetUp() override {
        app::AppModel::Options options;
        options.paths = CatalogPaths(dir.path() / "root");
        options.diagnostics = &diagnostics;
        options.volumes = std::make_shared<FolderVolumeSource>();
        options.workers = Scheduler::Workers{previews};
        model = std::make_unique<app::AppModel>(std::move(options));
        model->setWindows(&windows);
        previews->open(model->sharedCatalog());
        settle();
    }
    void TearDown() override {
        previews->release();
        library.reset();
        model->manager().stop();
        model->manager().waitUntilIdle();
        settle();
    }
    void settle() {
        QCoreApplication::processEvents();
        model->waitForReads();
        QCoreApplication::processEvents();
    }
    void writePhoto(const std::string& path) {
        QImage photo(400, 300, QImage::Format_RGB32);
        photo.fill(Qt::red);
        ASSERT_TRUE(photo.save(QString::fromStdString(dir.write(path).string()), "JPG"));
    }
    app::DrivePage* page() const { return qobject_cast<app::DrivePage*>(library->detailPage()); }
    std::optional<FileRecord> shownRow(const std::string& name) const {
        if (!page()) return std::nullopt;
        for (const FileRecord& row : *page()->state().items()) {
            if (row.name == name) return row;
        }
        return std::nullopt;
    }
    // The colour in the middle of the tile's picture as the grid draws it now.
    QColor pictureMiddle(const std::string& name) const {
        const app::FolderGrid& grid = page()->grid();
        const auto& rows = grid.contents();
        for (int row = 0; row < rows.rowCount(); ++row) {
            if (rows.record(row).name != name) continue;
            const QRect picture = app::FileTile::pictureRect(grid.visualRect(rows.index(row, 0)));
            return grid.viewport()->grab().toImage().pixelColor(picture.center());
        }
        return {};
    }
    static bool red(const QColor& color) { return color.red() > 200 && color.green() < 80 && color.blue() < 80; }
    std::int64_t photosPreviewsMade() {
        return model->catalog().pool().read([](Connection& db) {
            return db.fetchScalar<std::int64_t>("SELECT count(*) FROM files WHERE pass_thumb = 1 AND ext = 'jpg'")
                .value_or(0);
        });
    }
    // Catalogues the folder Trip as a new drive (`whileWalking` runs as its walk starts) and
    // waits until the page shows the photo's row after the walk, without a preview.
    void catalogTrip(const std::function<void()>& whileWalking = {}) {
        library = std::make_unique<app::LibraryView>(*model);
        library->resize(1100, 700);
        library->show();

        model->addFolder(dir.path() / "Trip");
        // The add reads the folder off the main thread; the drive is selected once it lands.
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->selectedDriveId().has_value(); }, 60'000));
        const auto drive = model->selectedDriveId();
        if (whileWalking) whileWalking();
        if (HasFatalFailure()) return;
        // The walk reads the folder while the loop is busy elsewhere, and the page shows what
        // it read once it ends: the tile has no preview yet.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->manager().walking(*drive); }, 60'000));
        settle();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownRow("photo.jpg") && model->progress().empty(); }, 60'000));
        settle();
        ASSERT_EQ(shownRow("photo.jpg")->passThumb, 0);
        EXPECT_FALSE(red(pictureMiddle("photo.jpg")));
    }
    // Lets the preview pass make the photo's preview; the root's tile shows it.
    void expectPhotosPreviewShown() {
        previews->release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return photosPreviewsMade() == 1; }, 120'000));
        // The page's counts poll, as its timer runs it while background work goes on.
        page()->state().pollOnce();
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownRow("photo.jpg")->passThumb == 1; }, 30'000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return red(pictureMiddle("photo.jpg")); }, 30'000));
        EXPECT_EQ(page()->state().folder(), "") << "still the root, never left";
    }

    TempDirectory dir{"pebblenook-preview-arrival"};
    Diagnostics diagnostics;
    TestWindows windows;
    std::shared_ptr<HeldPreviews> previews = std::make_shared<HeldPreviews>();
    std::unique_ptr<app::AppModel> model;
    std::unique_ptr<app::LibraryView> library;
};

TEST_F(PreviewArrivalTest, ANewFolderDrivesRootShowsAPhotosPreviewOnceItIsMade) {
    writePhoto("Trip/photo.jpg");
    dir.write("Trip/Day 2/notes.txt");
    ASSERT_NO_FATAL_FAILURE(catalogTrip());
    expectPhotosPreviewShown();
}

// The walk of a larger folder saves its rows after the page has read the root and its counts
// (a folder of fewer rows than a save is saved at the walk's end): the previews still to make
// rise from none with the walk and fall back with the preview pass.
TEST_F(PreviewArrivalTest, APhotosPreviewShowsOnceMadeWhenTheWalkSavedAfterThePagesFirstRead) {
    writePhoto("Trip/photo.jpg");
    for (int i = 0; i < 1500; ++i) dir.write("Trip/Notes/note " + std::to_string(i) + ".txt");
    // Taken by the walk itself as it opens the folder: a hold taken once the drive is added
    // could come after a quick walk had saved.
    std::optional<WriterHold> hold;
    std::atomic<bool> held = false;
    model->manager().indexer().openReader = [&](const std::filesystem::path& root) {
        if (!held) {
            hold.emplace(model->catalog().pool());
            held = true;
        }
        return std::make_unique<platform::DirectoryReader>(root);
    };
    ASSERT_NO_FATAL_FAILURE(catalogTrip([&] {
        ASSERT_TRUE(QTest::qWaitFor([&] { return held.load(); }, 60'000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return page() && !page()->state().loading() && page()->state().stats(); },
                                    60'000));
        EXPECT_EQ(page()->state().stats()->files, 0) << "the page read the counts before the walk saved";
        hold.reset();
    }));
    expectPhotosPreviewShown();
}

// The rows of a folder are read again only when counts show previews made since they were read.
TEST_F(DrivePageTest, CountsThatShowPreviewsMadeReloadTheFolderAndOtherCountsDoNot) {
    const auto drive = addDrive(stored("Studio"));
    const auto photo = addEntry(drive, {"photo.jpg"});
    addEntry(drive, {"clip.mov"});
    const auto page = openPage(drive);
    int reloads = 0;
    QObject::connect(page.get(), &app::DrivePageModel::itemsChanged, [&] { ++reloads; });
    const auto shown = [&] { return page->entry(photo)->passThumb; };

    // Counts first known after the rows: read once more, since previews may have come between.
    ASSERT_TRUE(page->pollOnce());
    deliver();
    EXPECT_EQ(reloads, 1);

    // Work elsewhere, or passes other than previews, leave the rows alone.
    model->catalog().pool().write([&](Connection& db) { db.execute("UPDATE files SET pass_text = 1"); });
    ASSERT_TRUE(page->pollOnce());
    deliver();
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(shown(), 0);

    model->catalog().pool().write(
        [&](Connection& db) { db.execute("UPDATE files SET pass_thumb = 1 WHERE id = ?", {photo}); });
    ASSERT_TRUE(page->pollOnce());
    deliver();
    EXPECT_EQ(reloads, 2);
    EXPECT_EQ(shown(), 1);
    EXPECT_EQ(page->items()->size(), 2u) << "refreshed without blanking";

    ASSERT_TRUE(page->pollOnce());
    deliver();
    EXPECT_EQ(reloads, 2) << "nothing new since";
}

// The walk changes the previews still to make as the preview pass does: it adds new rows
// still to do and sets changed files to be done again. Neither hides previews made after.
TEST_F(DrivePageTest, PreviewsMadeAfterTheWalksChangesReloadTheFolder) {
    struct Case {
        const char* walk;
        int photoBefore;
        std::function<void(std::int64_t drive, std::int64_t photo)> change;
    };
    const std::vector<Case> cases{
        {"adds rows", 0,
         [&](std::int64_t drive, std::int64_t) {
             addEntries(drive, {{"Notes", true}, {"Notes/a.txt"}, {"Notes/b.txt"}, {"Notes/c.txt"}});
         }},
        {"changed the photo", 1,
         [&](std::int64_t, std::int64_t photo) {
             model->catalog().pool().write(
                 [&](Connection& db) { db.execute("UPDATE files SET pass_thumb = 0 WHERE id = ?", {photo}); });
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.walk);
        const auto drive = addDrive(stored(std::string("Card ") + test.walk));
        const auto photo = addEntry(drive, {"photo.jpg", false, 100, test.photoBefore});
        addEntry(drive, {"clip.mov"});
        const auto page = openPage(drive);

        // The page reads the folder and the counts as the walk starts, and again at its end.
        IndexProgress progress;
        progress.driveId = drive;
        model->receive(DriveManager::Event{DriveManager::Indexing{progress}});
        deliver();
        test.change(drive, photo);
        progress.finished = true;
        model->receive(DriveManager::Event{DriveManager::Indexing{progress}});
        deliver();
        ASSERT_EQ(page->entry(photo)->passThumb, 0);

        model->catalog().pool().write(
            [&](Connection& db) { db.execute("UPDATE files SET pass_thumb = 1 WHERE id = ?", {photo}); });
        ASSERT_TRUE(page->pollOnce());
        deliver();
        EXPECT_EQ(page->entry(photo)->passThumb, 1);
    }
}

// Previews of a large camera folder are made while the user looks through it: each
// refresh of its rows keeps the place, also beyond the rows a view is first handed.
TEST_F(DrivePageTest, ARefreshOfALargeFolderKeepsThePlaceBeyondItsFirstRows) {
    const auto drive = addDrive(stored("Card"));
    std::vector<Entry> entries{{"DCIM", true}};
    for (std::size_t i = 0; i < app::FolderContentsModel::batchSize * 2 + 100; ++i) {
        entries.push_back({"DCIM/IMG_" + std::to_string(1000 + i) + ".jpg"});
    }
    addEntries(drive, entries);
    for (const bool list : {false, true}) {
        SCOPED_TRACE(list ? "list" : "grid");
        DrivePageLayout::store(list ? "list" : "grid");
        app::DrivePage page(*model, driveRecord(drive));
        page.resize(900, 600);
        page.show();
        page.state().setFolder("DCIM");
        deliver();
        QAbstractItemView& view = list ? static_cast<QAbstractItemView&>(page.table()) : page.grid();
        // Scrolled to the end until every row is out, then back a little.
        QScrollBar& bar = *view.verticalScrollBar();
        for (int i = 0; i < 10 && view.model()->canFetchMore({}); ++i) {
            QCoreApplication::processEvents();
            bar.setValue(bar.maximum());
            QCoreApplication::processEvents();
        }
        ASSERT_EQ(view.model()->rowCount(), int(entries.size() - 1));
        bar.setValue(bar.maximum() - bar.pageStep());
        const int place = bar.value();
        ASSERT_GT(place, 0);

        page.state().reload(false);
        deliver();
        QCoreApplication::processEvents();
        EXPECT_EQ(bar.value(), place);
        EXPECT_EQ(view.model()->rowCount(), int(entries.size() - 1));
    }
}

// While a card's previews are made the user scrolls through it with a photo chosen near
// its top: no refresh of the rows (previews made, or a row the walk added) moves the place,
// drops the choice or blanks the camera lines on the way.
TEST_F(DrivePageTest, ARefreshKeepsTheScrollPlaceTheSelectionAndTheCameraLines) {
    const auto drive = addDrive(stored("Card"));
    std::vector<Entry> entries{{"DCIM", true}};
    for (std::size_t i = 0; i < app::FolderContentsModel::batchSize * 2 + 100; ++i) {
        entries.push_back({"DCIM/IMG_" + std::to_string(1000 + i) + ".jpg"});
    }
    const auto ids = addEntries(drive, entries);
    const std::int64_t chosen = ids[1];
    model->catalog().pool().write([&](Connection& db) {
        for (std::size_t i = 1; i < ids.size(); ++i) {
            db.execute("INSERT INTO media_info (file_id, model) VALUES (?, 'X-T4')", {ids[i]});
        }
    });
    struct Refresh {
        const char* what;
        std::function<void()> change;
    };
    int added = 0;
    const std::vector<Refresh> refreshes{
        {"previews made",
         [&] {
             model->catalog().pool().write(
                 [&](Connection& db) { db.execute("UPDATE files SET pass_thumb = 1 WHERE pass_thumb = 0 AND id % 3 = 0"); });
         }},
        {"a row added", [&] { addEntry(drive, {"DCIM/IMG_" + std::to_string(9000 + added++) + ".jpg"}); }},
    };
    for (const bool list : {false, true}) {
        SCOPED_TRACE(list ? "list" : "grid");
        DrivePageLayout::store(list ? "list" : "grid");
        app::DrivePage page(*model, driveRecord(drive));
        page.resize(900, 600);
        page.show();
        page.state().setFolder("DCIM");
        deliver();
        page.state().setSelectedFile(chosen);
        QAbstractItemView& view = list ? static_cast<QAbstractItemView&>(page.table()) : page.grid();
        app::FolderContentsModel& rows = list ? page.tableRows() : page.gridRows();
        const auto cameraLine = [&] {
            for (int row = 0; row < rows.rowCount(); ++row) {
                if (rows.record(row).id == chosen) {
                    return rows.data(rows.index(row, app::FolderContentsModel::cameraAndFormat), Qt::DisplayRole).toString();
                }
            }
            return QString();
        };
        ASSERT_EQ(cameraLine().toStdString(), "X-T4");
        QScrollBar& bar = *view.verticalScrollBar();
        for (int i = 0; i < 10 && view.model()->canFetchMore({}); ++i) {
            QCoreApplication::processEvents();
            bar.setValue(bar.maximum());
            QCoreApplication::processEvents();
        }
        bar.setValue(bar.maximum() - bar.pageStep());
        const int place = bar.value();
        ASSERT_GT(place, 0);

        std::vector<QString> linesSeen;
        const auto seeLine = [&] { linesSeen.push_back(cameraLine()); };
        const auto reset = QObject::connect(&rows, &QAbstractItemModel::modelReset, seeLine);
        const auto changed = QObject::connect(&rows, &QAbstractItemModel::dataChanged, seeLine);
        for (const Refresh& refresh : refreshes) {
            SCOPED_TRACE(refresh.what);
            linesSeen.clear();
            refresh.change();
            page.state().reload(false);
            deliver();
            QCoreApplication::processEvents();
            EXPECT_EQ(bar.value(), place);
            const QModelIndexList selected = view.selectionModel()->selectedRows();
            ASSERT_EQ(selected.size(), 1);
            EXPECT_EQ(rows.record(selected.front().row()).id, chosen);
            EXPECT_EQ(page.state().selectedFile(), chosen);
            EXPECT_FALSE(linesSeen.empty());
            for (const QString& line : linesSeen) EXPECT_EQ(line.toStdString(), "X-T4");
        }
        QObject::disconnect(reset);
        QObject::disconnect(changed);
    }
}

} // namespace
} // namespace pebblenook::test
