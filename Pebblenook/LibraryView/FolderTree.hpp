#pragma once

#include "PebblenookCore/Catalog/Drive.hpp"

#include <QTreeView>

#include <string>

namespace pebblenook::app {

class AppModel;
class FolderTreeModel;

// The drive's folders beside the contents, read as the user opens them. Choosing a
// row makes it the page's folder; the page's folder is highlighted while its row is
// visible (the tree does not open itself to reveal it).
class FolderTree : public QTreeView {
    Q_OBJECT
public:
    FolderTree(AppModel& model, const Drive& drive, QWidget* parent = nullptr);
    // For tests: the tree over a model of their own.
    FolderTree(FolderTreeModel& folders, QWidget* parent = nullptr);

    void setDrive(const Drive& drive);
    // The page's folder changed: highlight its row, or none when it is not visible.
    void setSelection(const std::string& folder);
    const std::string& selection() const noexcept { return selection_; }
    FolderTreeModel& folders() const noexcept { return folders_; }

Q_SIGNALS:
    // The user chose a folder; "" when the list lost its selection.
    void folderChosen(const std::string& folder);

protected:
    // The view's own selection by rectangle, which the folder overload above would hide.
    using QTreeView::setSelection;
    void showEvent(QShowEvent* event) override;

private:
    void setUp();
    void showSelection();

    FolderTreeModel& folders_;
    std::string selection_;
    bool following_ = false;
    bool shown_ = false;
};

} // namespace pebblenook::app
