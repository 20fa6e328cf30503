/*
 * Shows FolderTreeModel as a headerless tree and keeps the two directions of selection apart. User
 * choices go out through folderChosen. The page's folder, set with setSelection, is applied by
 * showSelection under the following_ flag, so those changes are not reported back as choices.
 * Expanding a row asks the model to read that folder, and every expand, collapse or row insertion
 * applies the highlight again.
 */
#include "Pebblenook/LibraryView/FolderTree.hpp"

#include "Pebblenook/LibraryView/FolderTreeModel.hpp"

#include <QHeaderView>
#include <QIcon>
#include <QStyledItemDelegate>

namespace pebblenook::app {

namespace {

class FolderRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // Depth 0 is the drive's root row and gets a disk icon; deeper rows get a folder icon.
        const bool drive = index.data(FolderTreeModel::depthRole).toInt() == 0;
        option->icon = QIcon::fromTheme(drive ? QStringLiteral("drive-harddisk") : QStringLiteral("folder"));
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->textElideMode = Qt::ElideRight;
    }
};

} // namespace

FolderTree::FolderTree(AppModel& model, const Drive& drive, QWidget* parent)
    : QTreeView(parent), folders_(*new FolderTreeModel(model, drive, {}, this)) {
    setUp();
}

FolderTree::FolderTree(FolderTreeModel& folders, QWidget* parent) : QTreeView(parent), folders_(folders) { setUp(); }

void FolderTree::setUp() {
    setModel(&folders_);
    setItemDelegate(new FolderRowDelegate(this));
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformRowHeights(true);
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        folders_.expand(index);
        showSelection();
    });
    connect(this, &QTreeView::collapsed, this, [this] { showSelection(); });
    connect(&folders_, &QAbstractItemModel::rowsInserted, this, [this] { showSelection(); });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // Selections made by showSelection are not the user's and are not reported.
        if (following_) return;
        const auto rows = selectionModel()->selectedIndexes();
        const std::string chosen =
            rows.isEmpty() ? std::string() : rows.front().data(FolderTreeModel::pathRole).toString().toStdString();
        selection_ = chosen;
        Q_EMIT folderChosen(chosen);
    });
}

void FolderTree::setDrive(const Drive& drive) { folders_.setDrive(drive); }

void FolderTree::setSelection(const std::string& folder) {
    selection_ = folder;
    showSelection();
}

void FolderTree::showSelection() {
    following_ = true;
    QModelIndex row = folders_.indexOf(selection_);
    // A row inside a closed folder is not visible, so it is not highlighted.
    for (QModelIndex up = row.parent(); row.isValid() && up.isValid(); up = up.parent()) {
        if (!isExpanded(up)) row = QModelIndex();
    }
    if (row.isValid()) {
        selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
    } else {
        selectionModel()->clearSelection();
    }
    following_ = false;
}

void FolderTree::showEvent(QShowEvent* event) {
    QTreeView::showEvent(event);
    // Only the first show opens the root row; later shows leave open and closed rows as they are.
    if (shown_) return;
    shown_ = true;
    // The drive's row opens by itself, so its top-level folders are read at once.
    setExpanded(folders_.index(0, 0), true);
}

} // namespace pebblenook::app
