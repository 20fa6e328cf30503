#pragma once

#include "PebblenookCore/Catalog/Drive.hpp"

#include <QWidget>

#include <array>
#include <memory>

class QLabel;
class QListView;
class QLayout;
class QMenu;
class QPushButton;

namespace pebblenook::app {

class AppModel;
class DriveListModel;
class DriveRow;

// The library window's sidebar: the drives with their colour, availability, file
// count and work mark; the per-drive menu (rescan, pause or resume, remove); adding
// a folder or disk; the Duplicates, People and Selects tools; the settings link. It
// keeps no state: selection and pages live in the application model.
class DriveSidebar : public QWidget {
    Q_OBJECT
public:
    enum class Tool { duplicates, people, selects };

    explicit DriveSidebar(AppModel& model, QWidget* parent = nullptr);
    ~DriveSidebar() override;

    // The context menu of a drive row, as a right click shows it.
    std::unique_ptr<QMenu> menuFor(const Drive& drive);
    // Stores the opposite of the drive's paused flag and restarts the background loop.
    void togglePause(const Drive& drive);

    QListView& driveList() const { return *list_; }
    DriveListModel& driveRows() const { return *rows_; }
    // The row widget of the drive at `row`, or null.
    DriveRow* rowWidget(int row) const;
    QPushButton& toolButton(Tool tool) const;
    // The count shown after a tool's title; empty when none shows.
    QString toolCount(Tool tool) const;
    bool toolHighlighted(Tool tool) const;
    QPushButton& addButton() const { return *add_; }
    QPushButton& settingsButton() const { return *settings_; }
    QLabel& emptyHint() const { return *emptyHint_; }

Q_SIGNALS:
    // The window asks for a folder or volume to catalogue.
    void addFolderOrDiskRequested();
    void selectsRequested();
    void settingsRequested();

private:
    struct ToolRow {
        QPushButton* button = nullptr;
        QLabel* count = nullptr;
        bool highlighted = false;
    };

    void rebuildRows();
    void refreshRows();
    void showSelection();
    void refreshTools();
    void showMenu(const QPoint& position);
    void makeToolRow(Tool tool, QLayout& into);

    AppModel& model_;
    DriveListModel* rows_;
    QListView* list_;
    QPushButton* add_;
    QLabel* emptyHint_;
    QPushButton* settings_;
    std::array<ToolRow, 3> tools_{};
    // Set while the list's selection is being made to follow the model.
    bool following_ = false;
};

} // namespace pebblenook::app
