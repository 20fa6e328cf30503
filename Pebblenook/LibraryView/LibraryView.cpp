/*
 * Lays out the library window: a top bar with the search field and StatusPill, and a splitter with
 * DriveSidebar beside a stacked detail area. The stack holds ResultsGrid plus one page chosen from
 * AppModel's state, and showDetail rebuilds that page when the choice changes. A non-blank query
 * puts the results in front of the page. Typing goes through queryChanged to runSearch, which
 * hands the trimmed query and the active filter to DebouncedSearch, whose results return to the
 * grid. The subtitle follows whichever widget is in front, and drive removal is confirmed through
 * RemoveDriveDialog, driven by AppModel's confirmRemove.
 */
#include "Pebblenook/LibraryView/LibraryView.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/LibraryView/DrivePage.hpp"
#include "Pebblenook/LibraryView/DrivePageModel.hpp"
#include "Pebblenook/LibraryView/DriveSidebar.hpp"
#include "Pebblenook/LibraryView/EmptyLibrary.hpp"
#include "Pebblenook/LibraryView/RemoveDriveDialog.hpp"
#include "Pebblenook/LibraryView/StatusPill.hpp"
#include "Pebblenook/SharedViews/ToastView.hpp"
#include "Pebblenook/PeopleViews/PeoplePage.hpp"
#include "Pebblenook/SearchViews/BlankText.hpp"
#include "Pebblenook/SearchViews/DebouncedSearch.hpp"
#include "Pebblenook/SearchViews/ResultsGrid.hpp"
#include "Pebblenook/SelectsViews/DuplicatesView.hpp"

#include <QChildEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimeZone>
#include <QVBoxLayout>

#include <cstdlib>

namespace pebblenook::app {

namespace {

constexpr const char* presetFilterVariable = "PEBBLENOOK_RESULT_FILTER";

// A linear search by id; null when the drive is not in the list.
const Drive* findDrive(const std::vector<Drive>& drives, std::int64_t id) {
    for (const Drive& drive : drives) {
        if (drive.id == id) return &drive;
    }
    return nullptr;
}

} // namespace

LibraryView::LibraryView(AppModel& model, std::optional<QString> initialQuery, QWidget* parent)
    : QWidget(parent), model_(model), initialQuery_(std::move(initialQuery)),
      search_(new DebouncedSearch(model, searchDelay, this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    topBar_ = new QWidget(this);
    auto* bar = new QHBoxLayout(topBar_);
    bar->setContentsMargins(8, 6, 8, 6);
    searchField_ = new QLineEdit(topBar_);
    searchField_->setPlaceholderText(QString::fromLatin1(searchPrompt));
    searchField_->setClearButtonEnabled(true);
    searchField_->setMinimumWidth(220);
    statusPill_ = new StatusPill(model, topBar_);
    bar->addWidget(searchField_, 1);
    bar->addWidget(statusPill_);
    // The bar is watched for losing its children and the field for Down presses.
    topBar_->installEventFilter(this);
    searchField_->installEventFilter(this);
    column->addWidget(topBar_);

    split_ = new QSplitter(Qt::Horizontal, this);
    sidebar_ = new DriveSidebar(model, split_);
    sidebar_->setMinimumWidth(sidebarMinimumWidth);
    detail_ = new QStackedWidget(split_);
    results_ = new ResultsGrid(model, detail_);
    detail_->addWidget(results_);
    split_->addWidget(sidebar_);
    split_->addWidget(detail_);
    // The sidebar cannot be collapsed away, and extra width goes to the detail area.
    split_->setCollapsible(0, false);
    split_->setStretchFactor(1, 1);
    split_->setSizes({sidebarIdealWidth, 800});
    column->addWidget(split_, 1);

    toast_ = new ToastView(model, *this, true);

    connect(searchField_, &QLineEdit::textChanged, this, &LibraryView::queryChanged);
    connect(results_, &ResultsGrid::filterChanged, this, &LibraryView::setFilter);
    connect(search_, &DebouncedSearch::resultsChanged, this, [this] { results_->setResults(results(), query_); });
    connect(results_, &ResultsGrid::subtitleChanged, this, &LibraryView::refreshSubtitle);

    connect(sidebar_, &DriveSidebar::addFolderOrDiskRequested, this, [this] { model_.addFolderOrDisk(); });
    connect(sidebar_, &DriveSidebar::selectsRequested, this, [this] { model_.windows().showSelects(); });
    connect(sidebar_, &DriveSidebar::settingsRequested, this, &LibraryView::settingsRequested);

    // Any of these four changes can change which page is shown, so each one reruns showDetail.
    for (auto change : {&AppModel::drivesChanged, &AppModel::selectedDriveIdChanged, &AppModel::showDuplicatesChanged,
                        &AppModel::showPeopleChanged}) {
        connect(&model_, change, this, &LibraryView::showDetail);
    }
    connect(&model_, &AppModel::confirmRemoveChanged, this, &LibraryView::followConfirmRemove);

    // Run once here so the first page and any pending removal request show without waiting for a
    // change.
    showDetail();
    followConfirmRemove();
}

LibraryView::~LibraryView() = default;

QWidget* LibraryView::detailPage() const { return detail_->currentWidget(); }

const std::vector<SearchResult>& LibraryView::results() const { return search_->results(); }

void LibraryView::setFilter(const ResultFilter& filter) {
    // An unchanged filter does not restart the search.
    if (filter == filter_) return;
    filter_ = filter;
    results_->setFilter(filter_);
    runSearch();
}

void LibraryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Coming on screen, not coming back from the window system (de-minimising).
    if (event->spontaneous()) return;
    // The environment variable can preset the result filter, parsed against the current drives.
    if (const char* preset = std::getenv(presetFilterVariable)) {
        setFilter(ResultFilter::parse(QString::fromUtf8(preset), model_.drives()));
    }
    // setText emits textChanged, so the initial query goes through queryChanged like typed text.
    if (initialQuery_ && searchField_) searchField_->setText(*initialQuery_);
}

bool LibraryView::eventFilter(QObject* watched, QEvent* event) {
    // Down from the search field goes on into the results, as it would in a list.
    // (The event's type is asked first: a field being destroyed must not be looked at.)
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down &&
        watched == searchField_.data() && detail_->currentWidget() == results_) {
        // The press is consumed only when enterResults returns true; otherwise the field handles
        // it.
        return results_->enterResults();
    }
    // The window took the field and the pill into its toolbar: nothing is left to show.
    if (watched == topBar_ && event->type() == QEvent::ChildRemoved) {
        // The leaving child still names the bar as its parent while this event runs.
        const QObject* leaving = static_cast<QChildEvent*>(event)->child();
        const auto gone = [&](const QObject* control) {
            return !control || control == leaving || control->parent() != topBar_;
        };
        // The bar is hidden only once both controls have left it.
        if (gone(searchField_) && gone(statusPill_)) topBar_->hide();
    }
    return QWidget::eventFilter(watched, event);
}

void LibraryView::queryChanged(const QString& text) {
    // An emptied field ends the search: the next one starts with nothing selected.
    if (BlankText::trimmed(text).isEmpty()) results_->setSelected(std::nullopt);
    query_ = text;
    showDetail();
    // The grid is told of the new query straight away, with the results held so far, before the
    // new search is scheduled.
    results_->setResults(results(), query_);
    runSearch();
}

void LibraryView::runSearch() {
    // Any earlier scheduled search is cancelled before a new one is scheduled or the results are
    // cleared.
    search_->cancel();
    const QString trimmed = BlankText::trimmed(query_);
    if (trimmed.isEmpty()) {
        search_->setResults({});
        return;
    }
    // Measured now, so "past week" counts from when the search was asked for.
    std::optional<SearchFilters> filters;
    // The filter becomes SearchFilters only when it is active; otherwise none is passed.
    if (filter_.isActive()) filters = filter_.searchFilters(model_.clock().now(), QTimeZone::systemTimeZone());
    search_->schedule(trimmed.toStdString(), std::move(filters));
}

LibraryView::PageChoice LibraryView::pageChoice() const {
    // Duplicates come before people, and people before the selected drive. A selected id missing
    // from the drive list falls through to the empty library.
    if (model_.showDuplicates()) return {PageChoice::Case::duplicates};
    if (model_.showPeople()) return {PageChoice::Case::people};
    if (const std::optional<std::int64_t> id = model_.selectedDriveId()) {
        if (findDrive(model_.drives(), *id)) return {PageChoice::Case::drive, *id};
    }
    return {PageChoice::Case::empty};
}

QWidget* LibraryView::makePage(const PageChoice& choice) {
    switch (choice.which) {
    case PageChoice::Case::duplicates: return new DuplicatesView(model_, detail_);
    case PageChoice::Case::people: return new PeoplePage(model_, detail_);
    // This case is reached only when pageChoice found the drive, so the lookup finds it here.
    case PageChoice::Case::drive: return new DrivePage(model_, *findDrive(model_.drives(), choice.driveId), detail_);
    case PageChoice::Case::empty: return new EmptyLibrary(model_, detail_);
    }
    return nullptr;
}

void LibraryView::showDetail() {
    const PageChoice choice = pageChoice();
    // A page is rebuilt only when none exists yet or the choice differs. A drive with the same id
    // but a changed record keeps its page.
    if (!page_ || !(choice == shownChoice_)) {
        if (page_) {
            detail_->removeWidget(page_);
            // The old page may be the sender of what changed the choice.
            page_->hide();
            page_->deleteLater();
        }
        page_ = makePage(choice);
        shownChoice_ = choice;
        pageDrive_.reset();
        if (choice.which == PageChoice::Case::drive) {
            // A copy of the record shown, so later changes to the same drive can be noticed.
            pageDrive_ = *findDrive(model_.drives(), choice.driveId);
            connect(static_cast<DrivePage*>(page_), &DrivePage::subtitleChanged, this, &LibraryView::refreshSubtitle);
        }
        detail_->addWidget(page_);
    } else if (choice.which == PageChoice::Case::drive) {
        // The same drive with a changed record refreshes its page and keeps its state.
        const Drive& drive = *findDrive(model_.drives(), choice.driveId);
        if (pageDrive_ != drive) {
            pageDrive_ = drive;
            static_cast<DrivePage*>(page_)->setDrive(drive);
        }
    }
    const bool searching = !BlankText::trimmed(query_).isEmpty();
    // A non-blank query keeps the results in front, even while the page behind them is replaced.
    detail_->setCurrentWidget(searching ? static_cast<QWidget*>(results_) : page_);
    refreshSubtitle();
}

void LibraryView::refreshSubtitle() {
    QString subtitle;
    if (detail_->currentWidget() == results_) {
        subtitle = results_->subtitle();
    } else if (const auto* drive = qobject_cast<const DrivePage*>(page_)) {
        // The folder alone does not say which drive the window shows.
        subtitle = drive->subtitle() + QStringLiteral(" \u2014 ") + QString::fromStdString(drive->state().drive().name);
    } else if (qobject_cast<const PeoplePage*>(page_)) {
        subtitle = QString::fromLatin1(PeoplePage::subtitle);
    }
    // subtitleChanged is emitted only when the text actually changes.
    if (subtitle == subtitle_) return;
    subtitle_ = subtitle;
    Q_EMIT subtitleChanged(subtitle_);
}

void LibraryView::followConfirmRemove() {
    const std::optional<Drive>& drive = model_.confirmRemove();
    if (drive) {
        // The dialog is made once and reused: present runs for each drive to confirm, and withdraw
        // runs when the model no longer asks.
        if (!removeDialog_) {
            removeDialog_ = new RemoveDriveDialog(this);
            connect(removeDialog_, &RemoveDriveDialog::answered, this, &LibraryView::answerRemove);
        }
        removeDialog_->present(*drive);
    } else if (removeDialog_) {
        removeDialog_->withdraw();
    }
}

void LibraryView::answerRemove(const Drive& drive, bool remove) {
    // The request is cleared whatever the answer; the drive is forgotten only on a yes.
    model_.setConfirmRemove(std::nullopt);
    if (remove) model_.forget(drive);
}

} // namespace pebblenook::app
