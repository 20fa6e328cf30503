/*
 * Checks the folder tree of one drive: on showing, the tree opens the drive's root and reads it,
 * and lists only folders, sorted by name without regard to case. Each folder is read at most once,
 * even after collapsing and expanding it or after a read that throws. Choosing rows emits
 * folderChosen with the folder's path, while setSelection highlights a folder without emitting it.
 * Every read goes through countedRead, so each test can count reads or make them all fail. Checks
 * follow deliver(), so queued reads have landed before anything is compared.
 */
#include "DrivePageFixture.hpp"

#include "Pebblenook/LibraryView/FolderTree.hpp"
#include "Pebblenook/LibraryView/FolderTreeModel.hpp"


#include <atomic>
#include <stdexcept>

namespace pebblenook::test {
namespace {

using app::FolderTree;
using app::FolderTreeModel;

class FolderTreeTest : public DrivePageTest {
protected:
    // The catalogue's read, counted.
    FolderTreeModel::Read countedRead(bool fail = false) {
        // The returned read bumps the fixture's counter and then forwards to the catalogue's
        // folder listing. The counter is atomic, so the increment holds whichever thread runs the
        // read.
        return [this, fail](Catalog& catalog, std::int64_t driveId, const std::string& folder) {
            ++reads;
            // With fail set, every read throws, so the model has to handle a failed read; the
            // third test expects the folder to be marked read, empty and not retried.
            if (fail) throw std::runtime_error("database is locked");
            return catalog.folders(driveId, folder);
        };
    }
    // Collects the display text of each child row of parent in model order, so tests can compare
    // the sort order directly.
    static QStringList names(const FolderTreeModel& model, const QModelIndex& parent) {
        QStringList result;
        for (int row = 0; row < model.rowCount(parent); ++row) result << model.index(row, 0, parent).data().toString();
        return result;
    }
    std::atomic<int> reads{0};
};

// Expected: the file notes.txt is not listed, "alpha" sorts before "Beta" despite the capital, and
// showing the tree costs exactly one read.
TEST_F(FolderTreeTest, RootOpensByItselfAndListsFoldersByNameIgnoringCase) {
    const auto drive = addDrive(stored("Studio"));
    addFolder(drive, "Beta");
    addFolder(drive, "alpha");
    addFile(drive, "notes.txt");
    FolderTreeModel folders(*model, driveRecord(drive), countedRead());
    FolderTree tree(folders);
    tree.show();
    deliver();

    const QModelIndex root = folders.index(0, 0);
    EXPECT_EQ(root.data().toString(), "Studio");
    EXPECT_TRUE(tree.isExpanded(root));
    EXPECT_EQ(names(folders, root), (QStringList{"alpha", "Beta"}));
    EXPECT_EQ(reads, 1);
}

TEST_F(FolderTreeTest, ExpandingCollapsingAndExpandingReadsAFolderOnce) {
    const auto drive = addDrive(stored("Studio"));
    addFolder(drive, "Clips");
    addFolder(drive, "Clips/2024");
    FolderTreeModel folders(*model, driveRecord(drive), countedRead());
    FolderTree tree(folders);
    tree.show();
    deliver();
    // Row 0 under the root is Clips, the root's only folder; its own child 2024 is not read yet.
    const QModelIndex clips = folders.index(0, 0, folders.index(0, 0));
    ASSERT_TRUE(clips.isValid());

    tree.expand(clips);
    deliver();
    tree.collapse(clips);
    // This second expand comes after a collapse and must reuse the rows read the first time rather
    // than read again.
    tree.expand(clips);
    deliver();
    EXPECT_EQ(reads, 2) << "the root and Clips, once each";
    EXPECT_EQ(names(folders, clips), QStringList{"2024"});
}

TEST_F(FolderTreeTest, AFolderWithoutSubfoldersOrAFailedReadStaysEmptyAndIsNotRetried) {
    const auto drive = addDrive(stored("Studio"));
    addFolder(drive, "Clips");
    // countedRead(true) makes the root's read throw; the root still counts as read, with zero
    // rows.
    FolderTreeModel folders(*model, driveRecord(drive), countedRead(true));
    FolderTree tree(folders);
    tree.show();
    deliver();
    const QModelIndex root = folders.index(0, 0);
    EXPECT_TRUE(folders.isRead(root));
    EXPECT_EQ(folders.rowCount(root), 0);
    // Collapsing and reopening the root after the failure must not start a second read.
    tree.collapse(root);
    tree.expand(root);
    deliver();
    EXPECT_EQ(reads, 1);
}

TEST_F(FolderTreeTest, ChoosingRowsSetsTheFolderAndTheCurrentFolderIsHighlightedWhenVisible) {
    const auto drive = addDrive(stored("Studio"));
    addFolder(drive, "Clips");
    addFolder(drive, "Clips/2024");
    FolderTreeModel folders(*model, driveRecord(drive), countedRead());
    FolderTree tree(folders);
    tree.show();
    deliver();
    std::vector<std::string> chosen;
    QObject::connect(&tree, &FolderTree::folderChosen, [&](const std::string& folder) { chosen.push_back(folder); });
    const QModelIndex root = folders.index(0, 0);
    const QModelIndex clips = folders.index(0, 0, root);

    // Three changes emit three signals: "Clips", then "" for the root (the drive's top folder has
    // the empty path), then "" for the cleared selection.
    tree.selectionModel()->setCurrentIndex(clips, QItemSelectionModel::ClearAndSelect);
    tree.selectionModel()->setCurrentIndex(root, QItemSelectionModel::ClearAndSelect);
    tree.selectionModel()->clearSelection();
    // The last: a cleared list sends the page to the root.
    EXPECT_EQ(chosen, (std::vector<std::string>{"Clips", "", ""}));
    chosen.clear();

    // Clips/2024 is inside a closed folder: nothing is highlighted until it is opened.
    tree.setSelection("Clips/2024");
    EXPECT_TRUE(tree.selectionModel()->selectedIndexes().isEmpty());
    // Opening Clips reads its children, and the pending highlight lands on 2024 once the rows
    // exist.
    tree.expand(clips);
    deliver();
    ASSERT_EQ(tree.selectionModel()->selectedIndexes().size(), 1);
    EXPECT_EQ(tree.selectionModel()->selectedIndexes().front().data().toString(), "2024");
    EXPECT_TRUE(chosen.empty()) << "following the page is no choice of the user";
}

} // namespace
} // namespace pebblenook::test
