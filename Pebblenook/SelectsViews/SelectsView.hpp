#pragma once

#include "Pebblenook/SelectsViews/SelectRow.hpp"
#include "PebblenookCore/Catalog/Drive.hpp"
#include "PebblenookCore/Media/Select.hpp"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <map>
#include <vector>

class QLabel;
class QListView;
class QMessageBox;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace pebblenook::app {

class AppModel;
class SelectsListModel;

// The content of the Selects window.
class SelectsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 640;
    static constexpr int minimumHeight = 360;
    static constexpr int footerMargin = 12;
    static constexpr int footerSpacing = 8;

    explicit SelectsView(AppModel& model, QWidget* parent = nullptr);

    // "3 selects · 1:05"
    static QString totalsText(const std::vector<Select>& selects);
    // Drives of the selects that are not plugged in, or no longer catalogued.
    static int unpluggedDrives(const std::vector<Select>& selects, const std::vector<Drive>& drives);
    // "· clips on 1 unplugged drive import as offline media and relink when plugged in"
    static QString offlineNotice(int drives);
    // "Remove this select?" or "Remove all 4 selects?"
    static QString confirmTitle(std::size_t count);

    // The Remove All confirmation is showing.
    bool confirmClear() const;
    QListView* list() const { return list_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildEmptyPage();
    QWidget* buildListPage();
    void rebuildRows();
    void keepDrafts();
    void refresh();
    void askToClear();

    AppModel& model_;
    SelectsListModel* rows_;
    QStackedWidget* pages_;
    QWidget* emptyPage_;
    QWidget* listPage_;
    QListView* list_ = nullptr;
    QLabel* totals_ = nullptr;
    QLabel* notice_ = nullptr;
    QPushButton* removeAll_ = nullptr;
    QPushButton* openInEditor_ = nullptr;
    QToolButton* export_ = nullptr;
    QPointer<QMessageBox> confirmation_;
    // The rows on show, and notes being typed in them while the rows are made again.
    std::vector<QPointer<SelectRow>> shownRows_;
    std::map<std::int64_t, SelectRow::Draft> drafts_;
};

} // namespace pebblenook::app
