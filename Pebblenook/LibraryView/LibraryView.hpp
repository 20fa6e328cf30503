#pragma once

#include "Pebblenook/LibraryView/StatusPill.hpp"
#include "Pebblenook/SearchViews/ResultFilter.hpp"
#include "PebblenookCore/Search/SearchResult.hpp"

#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

class QSplitter;
class QStackedWidget;

namespace pebblenook::app {

class AppModel;
class DebouncedSearch;
class DriveSidebar;
class RemoveDriveDialog;
class ResultsGrid;
class ToastView;

// The library window's content: drive sidebar, detail page, search field, status
// pill, remove confirmation and toast.
//
// The search field and the status pill sit in a top bar of the view's own. A
// window with a toolbar may move both into it (QToolBar::addWidget); the top bar
// then hides itself.
class LibraryView : public QWidget {
    Q_OBJECT
public:
    // Searches start this long after the last change of the text or the filter.
    static constexpr std::chrono::milliseconds searchDelay{150};
    static constexpr const char* searchPrompt = "Search all drives";
    static constexpr int sidebarMinimumWidth = 220;
    static constexpr int sidebarIdealWidth = 250;

    explicit LibraryView(AppModel& model, std::optional<QString> initialQuery = std::nullopt, QWidget* parent = nullptr);
    ~LibraryView() override;

    QLineEdit& searchField() const { return *searchField_; }
    StatusPill& statusPill() const { return *statusPill_; }
    DriveSidebar& sidebar() const { return *sidebar_; }
    ResultsGrid& resultsView() const { return *results_; }
    // The page the detail column shows now.
    QWidget* detailPage() const;
    RemoveDriveDialog* removeDialog() const { return removeDialog_; }
    ToastView& toastView() const { return *toast_; }
    DebouncedSearch& search() const { return *search_; }

    // The text as typed, untrimmed.
    const QString& query() const noexcept { return query_; }
    const std::vector<SearchResult>& results() const;
    const ResultFilter& filter() const noexcept { return filter_; }
    // A different filter searches again.
    void setFilter(const ResultFilter& filter);
    // What the window shows beside its title: the drive page's folder, the number of
    // results, "People", or nothing.
    const QString& subtitle() const noexcept { return subtitle_; }

Q_SIGNALS:
    void subtitleChanged(const QString& subtitle);
    // The sidebar's settings link: the application opens the settings window.
    void settingsRequested();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Which page the model state selects when no query is typed.
    struct PageChoice {
        enum class Case { duplicates, people, drive, empty };
        Case which = Case::empty;
        std::int64_t driveId = 0;
        bool operator==(const PageChoice&) const = default;
    };

    void queryChanged(const QString& text);
    void runSearch();
    void showDetail();
    PageChoice pageChoice() const;
    QWidget* makePage(const PageChoice& choice);
    void followConfirmRemove();
    void refreshSubtitle();
    void answerRemove(const Drive& drive, bool remove);

    AppModel& model_;
    std::optional<QString> initialQuery_;
    QString query_;
    ResultFilter filter_;
    DebouncedSearch* search_;

    QWidget* topBar_;
    QPointer<QLineEdit> searchField_;
    QPointer<StatusPill> statusPill_;
    QSplitter* split_;
    DriveSidebar* sidebar_;
    QStackedWidget* detail_;
    ResultsGrid* results_;
    QWidget* page_ = nullptr;
    PageChoice shownChoice_;
    // The record the drive page was last given.
    std::optional<Drive> pageDrive_;
    RemoveDriveDialog* removeDialog_ = nullptr;
    ToastView* toast_;
    QString subtitle_;
};

} // namespace pebblenook::app
