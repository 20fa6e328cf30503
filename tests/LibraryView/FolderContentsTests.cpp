/*
 * Checks the pieces behind a folder's list view: the kind label, the size text, and how
 * FolderContentsModel sorts, hands out, appends and shows rows. Each test fills a model through
 * setItems with records made by entry(), which derives the extension and kind from the name, and
 * reads the full order back through sortedItems. sortByClick makes the clicked column the leading
 * key, or reverses it when it already leads, and earlier keys break ties. Rows reach views in
 * batches of batchSize, and fetchMore or rowOf hands out more.
 */
#include "Pebblenook/AppModel/ByteCountText.hpp"
#include "Pebblenook/LibraryView/FolderContentsModel.hpp"
#include "Pebblenook/LibraryView/KindLabel.hpp"
#include "Pebblenook/SharedViews/ViewTexts.hpp"

#include <QLocale>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace pebblenook::test {
namespace {

using app::FolderContentsModel;

// The path is set to the bare name. The extension is what follows the last dot, and it is left
// empty for folders and for names without a dot. FileKind::of then picks the kind from it.
FileRecord entry(std::int64_t id, std::string name, bool isDir = false, std::int64_t size = 0) {
    FileRecord file;
    file.id = id;
    file.path = name;
    file.name = std::move(name);
    file.isDir = isDir;
    file.size = size;
    const auto dot = file.name.rfind('.');
    if (!isDir && dot != std::string::npos) file.ext = file.name.substr(dot + 1);
    file.kind = isDir ? FileKind(FileKind::other) : FileKind::of(file.ext);
    return file;
}

// Rows travel as a shared, read-only vector, so the same list can be handed to several models.
FolderContentsModel::Items items(std::vector<FileRecord> rows) {
    return std::make_shared<const std::vector<FileRecord>>(std::move(rows));
}

// Reads the whole sorted order, including rows not yet handed out to views.
std::vector<std::string> names(const FolderContentsModel& model) {
    std::vector<std::string> result;
    for (const auto& file : model.sortedItems()) result.push_back(file.name);
    return result;
}

TEST(KindLabel, NamesTheKindAfterTheExtension) {
    struct Case {
        std::string ext;
        FileKind kind;
        bool isDir;
        const char* expected;
    };
    // An empty extension falls back to the bare kind word, and a directory reads as Folder
    // whatever its extension or kind.
    const Case cases[] = {
        {"jpg", FileKind::image, false, "JPG image"}, {"heic", FileKind::image, false, "HEIC image"},
        {"", FileKind::image, false, "Image"},        {"mov", FileKind::video, false, "MOV video"},
        {"", FileKind::video, false, "Video"},        {"wav", FileKind::audio, false, "WAV audio"},
        {"", FileKind::audio, false, "Audio"},        {"pdf", FileKind::doc, false, "PDF document"},
        {"", FileKind::doc, false, "Document"},       {"zip", FileKind::other, false, "ZIP file"},
        {"", FileKind::other, false, "File"},         {"app", FileKind::other, true, "Folder"},
        {"", FileKind::video, true, "Folder"},
    };
    for (const auto& c : cases) {
        FileRecord file;
        file.ext = c.ext;
        file.kind = c.kind;
        file.isDir = c.isDir;
        EXPECT_EQ(app::kindLabel(file), QString::fromLatin1(c.expected)) << c.ext;
    }
}

TEST(FolderContents, SizeColumnSaysDashesForFoldersAndPendingForUncountedPackages) {
    // The locale is fixed so that byte counts format the same everywhere.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    FileRecord folder = entry(1, "Clips", true, 5000);
    FileRecord package = entry(2, "Big.app", false, 0);
    package.pkg = 1;
    FileRecord counted = package;
    counted.size = 2'000'000;
    const FileRecord empty = entry(3, "zero.txt", false, 0);

    // A folder shows dashes even with a size of 5000. A package of size 0 shows Pending, but once
    // counted shows its bytes like a file. A plain empty file shows a zero size.
    EXPECT_EQ(FolderContentsModel::sizeText(folder), "--");
    EXPECT_EQ(FolderContentsModel::sizeText(package), "Pending");
    EXPECT_EQ(FolderContentsModel::sizeText(counted), app::ByteCountText::file(2'000'000));
    EXPECT_EQ(FolderContentsModel::sizeText(empty), app::ByteCountText::file(0));
}

TEST(FolderContents, SortingByNameMixesFoldersAndFilesAndAClickAgainReverses) {
    FolderContentsModel model;
    // Catalogue order: folders first, then by name.
    model.setItems(items({entry(1, "beta", true), entry(2, "Delta", true), entry(3, "alpha.txt"), entry(4, "Charlie.txt")}));
    // Before any click, the rows keep the order they were given in.
    EXPECT_EQ(names(model), (std::vector<std::string>{"beta", "Delta", "alpha.txt", "Charlie.txt"}));

    // Sorting by name ignores case and does not keep folders first: beta and Delta fall between
    // the files.
    model.sortByClick(FolderContentsModel::name);
    EXPECT_EQ(names(model), (std::vector<std::string>{"alpha.txt", "beta", "Charlie.txt", "Delta"}));
    EXPECT_EQ(model.data(model.index(0, FolderContentsModel::name), Qt::DisplayRole).toString(), "alpha.txt");

    // A second click on the leading column reverses it.
    model.sortByClick(FolderContentsModel::name);
    EXPECT_EQ(names(model), (std::vector<std::string>{"Delta", "Charlie.txt", "beta", "alpha.txt"}));

    // The camera and format column has no key: a click changes nothing.
    model.sortByClick(FolderContentsModel::cameraAndFormat);
    // The order still holds the single name key.
    EXPECT_EQ(model.sortOrder().size(), 1u);
}

TEST(FolderContents, LaterKeysBreakTiesAndEqualRowsKeepCatalogueOrder) {
    FolderContentsModel model;
    model.setItems(items({entry(1, "b.txt", false, 10), entry(2, "a.txt", false, 20), entry(3, "c.txt", false, 10),
                          entry(4, "d.txt", false, 10)}));
    // The latest click leads, so the keys are size first, then name.
    model.sortByClick(FolderContentsModel::name);
    model.sortByClick(FolderContentsModel::size);
    // Size leads; name, the earlier key, breaks its ties.
    EXPECT_EQ(names(model), (std::vector<std::string>{"b.txt", "c.txt", "d.txt", "a.txt"}));
    // Ascending size puts b, c and d (10 each, in name order) before a (20).
    EXPECT_EQ(model.sortOrder().front(), (FolderContentsModel::SortKey{FolderContentsModel::size, true}));

    // With descending size alone, a (20) comes first, and the three of size 10 have no further
    // key.
    model.setSortOrder({{FolderContentsModel::size, false}});
    // Stable: the three of size 10 keep their catalogue order.
    EXPECT_EQ(names(model), (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d.txt"}));
}

TEST(FolderContents, NumbersInNamesSortAsNumbers) {
    FolderContentsModel model;
    // Digit runs compare by value, so 1, 2, 10 come in that order, where plain text order would
    // put 10 before 2.
    model.setItems(items({entry(1, "Take 10.mov"), entry(2, "Take 2.mov"), entry(3, "Take 1.mov")}));
    model.sortByClick(FolderContentsModel::name);
    EXPECT_EQ(names(model), (std::vector<std::string>{"Take 1.mov", "Take 2.mov", "Take 10.mov"}));
}

TEST(FolderContents, RowsAreHandedOverInBatchesAndFetchedUpToASoughtEntry) {
    std::vector<FileRecord> rows;
    // Two full batches and 200 more, so three handouts are needed to show every row.
    const int count = FolderContentsModel::batchSize * 2 + 200;
    for (int i = 0; i < count; ++i) rows.push_back(entry(i + 1, "file" + std::to_string(i) + ".txt"));
    FolderContentsModel model;
    model.setItems(items(std::move(rows)));

    EXPECT_EQ(model.rowCount(), FolderContentsModel::batchSize);
    EXPECT_TRUE(model.canFetchMore({}));
    model.fetchMore({});
    EXPECT_EQ(model.rowCount(), 2 * FolderContentsModel::batchSize);

    // rowOf for the last id (ids run 1 to count) hands out every row up to it, here all of them;
    // an id not in the folder gives nullopt.
    EXPECT_EQ(model.rowOf(count), count - 1);
    EXPECT_EQ(model.rowCount(), count);
    EXPECT_FALSE(model.canFetchMore({}));
    EXPECT_EQ(model.rowOf(count + 1), std::nullopt);
}

TEST(FolderContents, AppendedRowsKeepTheRowsOutAndMergeIntoTheSortOrder) {
    using Key = FolderContentsModel::SortKey;
    std::vector<FileRecord> all;
    for (int i = 0; i < FolderContentsModel::batchSize + 300; ++i) {
        // The names mix case and two extensions, every ninth entry is a folder, and sizes run 0 to
        // 6, so every sort key meets ties and case.
        const std::string name = (i % 3 ? "file " : "File ") + std::to_string(i) + (i % 4 ? ".txt" : ".jpg");
        all.push_back(entry(i + 1, name, i % 9 == 0, i % 7));
    }
    // The four orders are: none, size descending, name ascending, and kind then name descending.
    const std::vector<std::vector<Key>> orders = {
        {}, {{FolderContentsModel::size, false}}, {{FolderContentsModel::name, true}},
        {{FolderContentsModel::kind, true}, {FolderContentsModel::name, false}}};
    for (const auto& order : orders) {
        // This model gets all rows at once, and its order is the expected one.
        FolderContentsModel whole;
        whole.setSortOrder(order);
        whole.setItems(items(all));

        FolderContentsModel model;
        model.setSortOrder(order);
        // 200 rows fit in one batch, so all of them are out when the appends come.
        model.setItems(items({all.begin(), all.begin() + 200}));
        ASSERT_EQ(model.rowCount(), 200);
        // A persistent index and the id at row 3 show whether appending moves rows without losing
        // track of them.
        const QPersistentModelIndex kept = model.index(3, FolderContentsModel::name);
        const std::int64_t keptId = model.record(3).id;
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        // Every row was out, so a view that may sit at the end gets the new rows.
        model.appendItems(items({all.begin(), all.begin() + 450}));
        EXPECT_EQ(model.rowCount(), 450);
        model.appendItems(items(all));
        EXPECT_EQ(model.rowCount(), int(all.size()));

        // No resets happen and the persistent index still points at its record; with no sort keys,
        // new rows go at the end and row 3 stays put.
        EXPECT_EQ(resets.count(), 0) << order.size();
        EXPECT_EQ(model.sortedItems(), whole.sortedItems()) << "sort keys: " << order.size();
        ASSERT_TRUE(kept.isValid());
        EXPECT_EQ(model.record(kept.row()).id, keptId);
        if (order.empty()) {
            EXPECT_EQ(kept.row(), 3);
        }
    }
    // With rows still to hand out the views ask for them as they scroll.
    FolderContentsModel model;
    // One row more than a batch means one row is held back, and appending then keeps rowCount at
    // one batch instead of handing out everything.
    model.setItems(items({all.begin(), all.begin() + FolderContentsModel::batchSize + 1}));
    model.appendItems(items(all));
    EXPECT_EQ(model.rowCount(), FolderContentsModel::batchSize);
    EXPECT_TRUE(model.canFetchMore({}));
}

TEST(FolderContents, CameraLinesFillTheirColumnAndItsTooltip) {
    FolderContentsModel model;
    model.setItems(items({entry(1, "a.mov"), entry(2, "b.txt")}));
    // Media lines are keyed by file id; file 2 has none, so its cell is empty.
    model.setMediaLines({{1, "Sony FX3 · 4K · 25p"}});
    const auto line = model.index(0, FolderContentsModel::cameraAndFormat);
    EXPECT_EQ(model.data(line, Qt::DisplayRole).toString(), QString::fromUtf8("Sony FX3 · 4K · 25p"));
    EXPECT_EQ(model.data(line, Qt::ToolTipRole).toString(), QString::fromUtf8("Sony FX3 · 4K · 25p"));
    EXPECT_EQ(model.data(model.index(1, FolderContentsModel::cameraAndFormat), Qt::DisplayRole).toString(), "");
    // A new folder starts without lines.
    model.setItems(items({entry(1, "a.mov")}));
    EXPECT_EQ(model.data(model.index(0, FolderContentsModel::cameraAndFormat), Qt::DisplayRole).toString(), "");
}

// A row is one line high: a name with a line break showed only its first line.
TEST(FolderContents, ANameWithLineBreaksShowsWholeOnOneLine) {
    // Each break, whether \n, \r\n, a lone \r or U+2028, becomes one mark, and \r\n counts as a
    // single break.
    const QString mark = QString::fromUtf8(app::ViewTexts::lineBreakMark);
    const std::pair<std::string, QString> cases[] = {
        {"two\nlines.txt", "two" + mark + "lines.txt"},
        {"dos\r\nline.txt", "dos" + mark + "line.txt"},
        {"\nlead\r", mark + "lead" + mark},
        {"para\u2028sep", "para" + mark + "sep"},
        {"plain name.txt", "plain name.txt"},
    };
    for (const auto& [name, shown] : cases) EXPECT_EQ(app::ViewTexts::fileName(name), shown) << name;
    FolderContentsModel model;
    // The model's name column uses the same one-line form.
    model.setItems(items({entry(1, "Report\nfinal.pdf")}));
    EXPECT_EQ(model.data(model.index(0, FolderContentsModel::name), Qt::DisplayRole).toString(),
              "Report" + mark + "final.pdf");
}

} // namespace
} // namespace pebblenook::test
