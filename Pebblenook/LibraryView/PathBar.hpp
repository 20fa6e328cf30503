#pragma once

#include <QWidget>

#include <vector>

class QHBoxLayout;
class QScrollArea;
class QToolButton;

namespace pebblenook::app {

class DrivePageModel;

// The row above a folder's contents: Back, Forward and Up, the breadcrumbs of the
// current folder and the picker between icons and a list.
class PathBar : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* backHelp = "Back to the previous folder (Ctrl+[)";
    static constexpr const char* forwardHelp = "Forward (Ctrl+])";
    static constexpr const char* upHelp = "Up to the enclosing folder (Ctrl+\u2191)";
    static constexpr const char* layoutHelp = "Show this folder as icons, or as a list with dates, sizes and kinds";
    static constexpr const char* hereHelp = "You are here";

    explicit PathBar(DrivePageModel& page, QWidget* parent = nullptr);

    // Shows which layout is in force.
    void showLayout(bool list);

    QToolButton& backButton() const { return *back_; }
    QToolButton& forwardButton() const { return *forward_; }
    QToolButton& upButton() const { return *up_; }
    QToolButton& iconsButton() const { return *icons_; }
    QToolButton& listButton() const { return *list_; }
    // One button per breadcrumb, the drive first.
    const std::vector<QToolButton*>& crumbButtons() const { return crumbs_; }

Q_SIGNALS:
    // "grid" or "list", as the user picked it.
    void layoutPicked(const QString& layout);

private:
    void refresh();
    void rebuildCrumbs();
    // Scrolls the crumbs so that the current folder shows whole at the trailing edge.
    void showCurrentFolder();

    DrivePageModel& page_;
    QToolButton* back_;
    QToolButton* forward_;
    QToolButton* up_;
    QScrollArea* scroll_;
    QWidget* crumbRow_;
    QHBoxLayout* crumbLayout_;
    std::vector<QToolButton*> crumbs_;
    QToolButton* icons_;
    QToolButton* list_;
};

} // namespace pebblenook::app
