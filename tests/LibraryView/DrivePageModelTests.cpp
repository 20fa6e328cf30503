#include "DrivePageFixture.hpp"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace pebblenook::test {
namespace {

using app::DrivePageModel;

TEST_F(DrivePageTest, LoadShowsChildrenFoldersFirstThenTheCounts) {
    const auto drive = addDrive(stored("Studio"));
    addFile(drive, "b.mov");
    addFolder(drive, "Clips");
    addFile(drive, "a.jpg");
    addFile(drive, "Clips/inner.txt");

    const auto page = openPage(drive);

    EXPECT_EQ(paths(*page), (std::vector<std::string>{"Clips", "a.jpg", "b.mov"}));
    EXPECT_FALSE(page->loading());
    ASSERT_TRUE(page->stats());
    EXPECT_EQ(page->stats()->files, 3);
    EXPECT_EQ(page->stats()->folders, 1);
}

TEST_F(DrivePageTest, ThreeQuickFolderChangesWithSlowReadsShowOnlyTheLast) {
    const auto drive = addDrive(stored("Studio"));
    for (const char* folder : {"A", "B", "C"}) {
        addFolder(drive, folder);
        addFile(drive, std::string(folder) + "/" + folder + ".txt");
    }
    const auto page = openPage(drive);
    std::vector<std::pair<std::vector<std::string>, bool>> shown;
    QObject::connect(page.get(), &DrivePageModel::itemsChanged, [&] { shown.emplace_back(paths(*page), page->loading()); });

    for (const char* folder : {"A", "B", "C"}) gate.hold(folder);
    page->setFolder("A");
    page->setFolder("B");
    page->setFolder("C");
    EXPECT_TRUE(page->loading());
    EXPECT_TRUE(page->items()->empty());

    // The newest lands first; the older two arrive after it and must change nothing.
    gate.release("C");
    QTRY_VERIFY(!page->loading());
    gate.releaseAll();
    deliver();

    EXPECT_EQ(paths(*page), std::vector<std::string>{"C/C.txt"});
    for (const auto& [rows, loading] : shown) {
        if (rows.empty()) {
            EXPECT_TRUE(loading) << "an empty list shows only while loading";
        } else {
            EXPECT_EQ(rows, std::vector<std::string>{"C/C.txt"}) << "no older folder's rows may show";
        }
    }
    EXPECT_EQ(page->backStack(), (std::vector<std::string>{"", "A", "B"}));
}

TEST_F(DrivePageTest, GoingUpReselectsTheFolderYouCameFrom) {
    const auto drive = addDrive(stored("Studio"));
    const auto photos = addFolder(drive, "Photos");
    const auto year = addFolder(drive, "Photos/2023");
    addFolder(drive, "Photos/2022");
    const auto trip = addFolder(drive, "Photos/2023/Trip");
    addFile(drive, "Photos/2023/Trip/beach.jpg");
    const auto page = openPage(drive);

    page->setFolder("Photos/2023/Trip");
    deliver();
    EXPECT_EQ(page->selectedFile(), std::nullopt);

    page->goUp();
    EXPECT_EQ(page->folder(), "Photos/2023");
    deliver();
    EXPECT_EQ(page->selectedFile(), trip);

    page->goUp();
    deliver();
    EXPECT_EQ(page->folder(), "Photos");
    EXPECT_EQ(page->selectedFile(), year);
    EXPECT_EQ(page->reselectPath(), std::nullopt);

    page->goUp();
    deliver();
    EXPECT_EQ(page->folder(), "");
    EXPECT_EQ(page->selectedFile(), photos);

    page->goUp();  // at the root nothing happens
    EXPECT_EQ(page->folder(), "");
    EXPECT_EQ(page->backStack(), (std::vector<std::string>{"", "Photos/2023/Trip", "Photos/2023", "Photos"}));
}

TEST_F(DrivePageTest, EnteringOrJumpingSidewaysSelectsNothing) {
    const auto drive = addDrive(stored("Studio"));
    addFolder(drive, "Clips");
    addFolder(drive, "Clips/2024");
    addFolder(drive, "Music");
    const auto page = openPage(drive);

    page->setFolder("Clips");
    deliver();
    page->setFolder("Clips/2024");
    deliver();
    EXPECT_EQ(page->selectedFile(), std::nullopt);
    page->setFolder("Music");
    deliver();
    EXPECT_EQ(page->selectedFile(), std::nullopt);
    EXPECT_EQ(page->backStack(), (std::vector<std::string>{"", "Clips", "Clips/2024"}));
    EXPECT_TRUE(page->forwardStack().empty());
}

TEST_F(DrivePageTest, BackBackForwardAndBackToAnAncestorReselects) {
    const auto drive = addDrive(stored("Studio"));
    addFolder(drive, "Clips");
    const auto year = addFolder(drive, "Clips/2024");
    addFolder(drive, "Music");
    const auto page = openPage(drive);
    for (const char* folder : {"Clips", "Clips/2024", "Music"}) {
        page->setFolder(folder);
        deliver();
    }

    page->goBack();
    deliver();
    EXPECT_EQ(page->folder(), "Clips/2024");
    page->goBack();
    deliver();
    EXPECT_EQ(page->folder(), "Clips");
    // Back from Clips/2024 to Clips picks 2024, as going up would.
    EXPECT_EQ(page->selectedFile(), year);
    page->goForward();
    deliver();
    EXPECT_EQ(page->folder(), "Clips/2024");
    EXPECT_EQ(page->forwardStack(), std::vector<std::string>{"Music"});
    EXPECT_EQ(page->backStack(), (std::vector<std::string>{"", "Clips"}));

    // Any other move forgets what lay ahead.
    page->setFolder("");
    EXPECT_TRUE(page->forwardStack().empty());
}

TEST_F(DrivePageTest, PendingFolderIsOpenedOnceWithTheRootBehindIt) {
    const auto drive = addDrive(stored("Studio"));
    addFile(drive, "Clips/2024/a.mov");
    model->pendingFolder = "Clips/2024";

    const auto page = openPage(drive);

    EXPECT_EQ(page->folder(), "Clips/2024");
    EXPECT_EQ(paths(*page), std::vector<std::string>{"Clips/2024/a.mov"});
    EXPECT_EQ(model->pendingFolder, std::nullopt);
    EXPECT_EQ(page->backStack(), std::vector<std::string>{""});
}

TEST_F(DrivePageTest, WalkStartAndEndReloadWithoutBlankingAndKeepTheSelection) {
    const auto drive = addDrive(stored("Studio"));
    const auto file = addFile(drive, "a.txt");
    const auto page = openPage(drive);
    page->setSelectedFile(file);
    std::vector<std::size_t> sizes;
    QObject::connect(page.get(), &DrivePageModel::itemsChanged, [&] { sizes.push_back(page->items()->size()); });

    addFile(drive, "b.txt");
    IndexProgress progress;
    progress.driveId = drive;
    model->receive(DriveManager::Event{DriveManager::Indexing{progress}});
    deliver();
    progress.scanned = 5;
    model->receive(DriveManager::Event{DriveManager::Indexing{progress}});  // still running: no reload
    deliver();
    progress.finished = true;
    model->receive(DriveManager::Event{DriveManager::Indexing{progress}});
    deliver();

    EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 2}));
    EXPECT_EQ(page->selectedFile(), file);
}

TEST_F(DrivePageTest, CountsArePolledOnlyWhileThereIsWorkToWatch) {
    const auto drive = addDrive(stored("Studio"));
    const auto page = openPage(drive);
    ASSERT_TRUE(page->stats());
    EXPECT_FALSE(page->pollOnce()) << "idle loop, nothing pending";

    addEntry(drive, {"new.jpg"});  // every pass still to do
    model->receive(SchedulerStatus::working("thumbnails", 1));
    deliver();
    EXPECT_TRUE(page->pollOnce()) << "the loop works, on any drive";
    deliver();
    EXPECT_EQ(page->stats()->files, 1);

    model->receive(SchedulerStatus::idle());
    deliver();
    EXPECT_TRUE(page->pollOnce()) << "this drive still has work left";
    deliver();
}

TEST_F(DrivePageTest, FailedReadsShowAnEmptyFolderWithoutCounts) {
    const auto drive = addDrive(stored("Studio"));
    addFile(drive, "a.txt");
    auto reads = DrivePageModel::Reads::fromCatalog();
    reads.children = [](Catalog&, std::int64_t, const std::string&, const FileRecord*,
                        std::size_t) -> std::vector<FileRecord> {
        throw std::runtime_error("disk I/O error");
    };
    reads.stats = [](Catalog&, std::int64_t) -> DriveStats { throw std::runtime_error("disk I/O error"); };
    DrivePageModel page(*model, driveRecord(drive), reads);
    page.appear();
    deliver();

    EXPECT_TRUE(page.items()->empty());
    EXPECT_FALSE(page.loading());
    EXPECT_FALSE(page.stats());
    // Without counts and with the loop idle there is nothing to poll.
    EXPECT_FALSE(page.pollOnce());
}

TEST_F(DrivePageTest, AFolderLargerThanOneBatchShowsItsFirstRowsAtOnceThenEveryRowInOrder) {
    const auto drive = addDrive(stored("Studio"));
    const std::size_t count = DrivePageModel::firstBatch * 2 + 300;
    std::vector<Entry> entries{{"Big", true}};
    for (std::size_t i = 0; i < count; ++i) {
        // Written out of order, every tenth a folder, names that differ only in letter case.
        const std::size_t n = (i * 7919) % count;
        entries.push_back({(n % 2 ? "Big/item " : "Big/Item ") + std::to_string(n), n % 10 == 0});
    }
    addEntries(drive, entries);
    const auto page = openPage(drive);
    int grew = 0;
    QObject::connect(page.get(), &DrivePageModel::itemsGrew, [&] { ++grew; });

    laterBatches.hold("Big");
    page->setFolder("Big");
    QTRY_VERIFY(!page->loading());
    EXPECT_EQ(page->items()->size(), DrivePageModel::firstBatch);
    EXPECT_TRUE(page->loadingMore());

    laterBatches.release("Big");
    deliver();
    EXPECT_FALSE(page->loadingMore());
    EXPECT_EQ(grew, 1) << "the first batch, then the rest in one";
    const auto& rows = *page->items();
    ASSERT_EQ(rows.size(), count);
    std::vector<std::string> expected;
    for (const auto& file : model->catalog().children(drive, "Big")) expected.push_back(file.path);
    EXPECT_EQ(paths(*page), expected);
    const auto lower = [](std::string text) {
        for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(), [&](const FileRecord& a, const FileRecord& b) {
        return a.isDir != b.isDir ? a.isDir : lower(a.name) < lower(b.name);
    }));
    ASSERT_TRUE(page->stats());
    EXPECT_EQ(page->stats()->files + page->stats()->folders, std::int64_t(count) + 1);
}

TEST_F(DrivePageTest, AFolderChangeDuringABatchedLoadShowsOnlyTheNewFolder) {
    const auto drive = addDrive(stored("Studio"));
    std::vector<Entry> entries{{"Big", true}, {"Small", true}, {"Small/a.txt"}, {"Small/b.txt"}};
    for (std::size_t i = 0; i < DrivePageModel::firstBatch + 100; ++i) {
        entries.push_back({"Big/" + std::to_string(i) + ".txt"});
    }
    addEntries(drive, entries);
    const auto page = openPage(drive);
    laterBatches.hold("Big");
    page->setFolder("Big");
    QTRY_VERIFY(!page->loading());
    ASSERT_TRUE(page->loadingMore());

    std::vector<std::vector<std::string>> shown;
    const auto record = [&] { shown.push_back(paths(*page)); };
    QObject::connect(page.get(), &DrivePageModel::itemsChanged, record);
    QObject::connect(page.get(), &DrivePageModel::itemsGrew, record);
    page->setFolder("Small");
    laterBatches.releaseAll();
    deliver();

    EXPECT_EQ(paths(*page), (std::vector<std::string>{"Small/a.txt", "Small/b.txt"}));
    EXPECT_FALSE(page->loadingMore());
    for (const auto& rows : shown) {
        for (const auto& path : rows) EXPECT_FALSE(path.starts_with("Big/")) << "a batch of the old folder showed";
    }
}

TEST_F(DrivePageTest, GoingUpReselectsAFolderThatArrivesInALaterBatchUnlessOneWasChosenMeanwhile) {
    const auto drive = addDrive(stored("Studio"));
    std::vector<Entry> entries{{"Many", true}};
    for (int i = 0; i < 700; ++i) {
        const std::string number = std::to_string(1000 + i).substr(1);
        entries.push_back({"Many/d" + number, true});
    }
    const auto ids = addEntries(drive, entries);
    const auto idOf = [&](int i) { return ids[std::size_t(i) + 1]; };
    const auto page = openPage(drive);

    page->setFolder("Many/d650");
    deliver();
    page->goUp();
    deliver();
    EXPECT_EQ(page->selectedFile(), idOf(650));
    EXPECT_EQ(page->reselectPath(), std::nullopt);

    page->setFolder("Many/d600");
    deliver();
    laterBatches.hold("Many");
    page->goUp();
    QTRY_VERIFY(!page->loading());
    EXPECT_EQ(page->selectedFile(), std::nullopt);
    page->setSelectedFile(idOf(3));
    laterBatches.release("Many");
    deliver();
    EXPECT_EQ(page->selectedFile(), idOf(3));
    EXPECT_EQ(page->reselectPath(), std::nullopt);
    EXPECT_EQ(page->items()->size(), 700u);
}

TEST(DrivePageModelPaths, ChildOfToward) {
    struct Case {
        std::string parent, deeper, expected;
    };
    const Case cases[] = {
        {"A", "A/B/C", "A/B"}, {"", "A/B", "A"}, {"", "A", "A"}, {"Clips", "Clips/2024/Day 1", "Clips/2024"},
        {"A", "A//B", "A/B"},  {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DrivePageModel::child(c.parent, c.deeper), c.expected) << c.parent << " toward " << c.deeper;
    }
}

TEST_F(DrivePageTest, BreadcrumbsNameTheDriveThenEachFolder) {
    const auto drive = addDrive(stored("Studio"));
    const auto page = openPage(drive);
    using Crumbs = std::vector<DrivePageModel::Breadcrumb>;
    EXPECT_EQ(page->breadcrumbs(), (Crumbs{{"Studio", ""}}));
    page->setFolder("Clips/2024");
    EXPECT_EQ(page->breadcrumbs(), (Crumbs{{"Studio", ""}, {"Clips", "Clips"}, {"2024", "Clips/2024"}}));
    deliver();
}

TEST_F(DrivePageTest, OpenSelectedEntersAFolderAndIgnoresNothingSelected) {
    const auto drive = addDrive(stored("Studio"));
    const auto clips = addFolder(drive, "Clips");
    const auto page = openPage(drive);
    page->openSelected();
    EXPECT_EQ(page->folder(), "");
    page->setSelectedFile(clips);
    page->openSelected();
    EXPECT_EQ(page->folder(), "Clips");
    deliver();
}

} // namespace
} // namespace pebblenook::test
