#pragma once

#include "PebblenookCore/Catalog/Drive.hpp"
#include "PebblenookCore/Catalog/FileRecord.hpp"
#include "PebblenookCore/Drives/IndexProgress.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include <QString>
#include <QWidget>

class QProgressBar;
class QSplitter;
class QStackedWidget;

namespace pebblenook::app {

class AppModel;
class DriveHeader;
class DrivePageModel;
class FolderTree;
class PathBar;
class FolderContentsModel;
class FolderGrid;
class FolderTable;
class HealthStrip;

// The page of one drive: header, health strip and folder browser. Its state lives in
// a DrivePageModel; the page lays out the views of it and wires them together.
class DrivePage : public QWidget {
    Q_OBJECT
public:
    static constexpr int treeMinimumWidth = 170;
    static constexpr int treeIdealWidth = 240;
    static constexpr int treeMaximumWidth = 380;
    static constexpr int contentsMinimumWidth = 300;

    // The contents area shows one of these; `unread` stands for empty in a folder
    // the last walk could not list.
    enum class ContentsState { grid, list, empty, unread, loading };

    explicit DrivePage(AppModel& model, const Drive& drive, QWidget* parent = nullptr);
    ~DrivePage() override;
    // The drive's record changed (same id): refresh what shows it.
    void setDrive(const Drive& drive);
    std::int64_t driveId() const noexcept;

    DrivePageModel& state() const noexcept { return *state_; }
    // True when the folder shows as the table.
    static bool showList();
    // The stored layout or its override changed: show the folder the new way.
    void layoutChanged();
    ContentsState contentsState() const;
    // A slash and the current folder: what the window shows under its title.
    QString subtitle() const;

    // Space: shows or hides the preview of the selected entry; false with none selected.
    bool toggleQuickLook();
    // Hands the preview window the folder's files with `selected` as the one shown.
    void handOverCandidates(std::int64_t selected);

    // Back, Forward, Up and open selected: the path bar's actions.
    void goBack();
    void goForward();
    void goUp();
    void openSelected();

    DriveHeader& header() const noexcept { return *header_; }
    PathBar& pathBar() const noexcept { return *pathBar_; }
    FolderTree& tree() const noexcept { return *tree_; }
    FolderGrid& grid() const noexcept { return *grid_; }
    FolderTable& table() const noexcept { return *table_; }
    FolderContentsModel& gridRows() const noexcept { return *gridRows_; }
    FolderContentsModel& tableRows() const noexcept { return *tableRows_; }

Q_SIGNALS:
    void subtitleChanged(const QString& subtitle);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeContentsColumn();
    void itemsArrived();
    void itemsGrew();
    void showContentsState();
    // Selects the page's entry in both views; `scrolling` brings it into view.
    void showSelection(bool scrolling = true);
    void viewSelected(std::optional<int> row, const FolderContentsModel& rows);
    void openRow(const FolderContentsModel& rows, int row);
    void menuFor(const FolderContentsModel& rows, int row, const QPoint& at, bool table);

    AppModel& model_;
    DrivePageModel* state_;
    FolderContentsModel* gridRows_;
    FolderContentsModel* tableRows_;
    FolderGrid* grid_ = nullptr;
    FolderTable* table_ = nullptr;
    DriveHeader* header_ = nullptr;
    PathBar* pathBar_ = nullptr;
    FolderTree* tree_ = nullptr;
    HealthStrip* health_ = nullptr;
    QStackedWidget* contents_ = nullptr;
    QWidget* emptyPage_ = nullptr;
    QWidget* unreadPage_ = nullptr;
    // The folder whose rows the views last showed; none before the first.
    std::optional<std::string> shownFolder_;
    QWidget* loadingPage_ = nullptr;
    QSplitter* split_ = nullptr;
    // Set while a view's selection is being made to follow the page's.
    bool following_ = false;
    // The drive's walk as last seen; a change means new rows to show in the tree.
    std::optional<IndexProgress> walkSeen_;
};

} // namespace pebblenook::app
