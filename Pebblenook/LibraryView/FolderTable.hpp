#pragma once

#include "PebblenookCore/Catalog/Drive.hpp"

#include <QTreeView>

#include <functional>
#include <memory>

namespace pebblenook::app {

class AppModel;
class CellPictures;
class FolderContentsModel;

// A folder's entries as a table of five columns, sorted by clicks on the column
// titles (the contents model keeps the order). Names sit beside a small preview or a
// folder symbol in the drive's colour; the other columns are of lesser weight.
class FolderTable : public QTreeView {
    Q_OBJECT
public:
    static constexpr int iconSide = 22;
    static constexpr int nameSpacing = 7;

    FolderTable(AppModel& model, FolderContentsModel& contents, QWidget* parent = nullptr);
    ~FolderTable() override;

    void setDrive(const Drive& drive);
    const Drive& drive() const noexcept { return drive_; }
    void setSpaceHandler(std::function<bool()> handler) { onSpace_ = std::move(handler); }

    AppModel& appModel() const noexcept { return model_; }
    FolderContentsModel& contents() const noexcept { return contents_; }
    CellPictures& pictures() const noexcept { return *pictures_; }

Q_SIGNALS:
    void entryDoubleClicked(int row);
    void menuRequested(int row, const QPoint& globalPosition);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;

private:
    void showSortOrder();
    void fitDateColumn();

    AppModel& model_;
    FolderContentsModel& contents_;
    Drive drive_;
    std::unique_ptr<CellPictures> pictures_;
    std::function<bool()> onSpace_;
};

} // namespace pebblenook::app
