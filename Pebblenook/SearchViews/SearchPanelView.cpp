/*
 * Builds the quick-search panel: a search field with spinner and clear button, a stacked body
 * showing hits grouped by drive, a No Results line, a blank page or a hint, and a toast strip
 * below. Each edit goes through schedule to a DebouncedSearch, and its answer comes back in
 * showResults, which rebuilds the list and keeps or picks the chosen hit. select keeps the list's
 * current item, each row widget's look and the Quick Look candidates in step. An event filter on
 * the field, the list and the panel routes keys to moving, opening, previewing, closing, or back
 * to the field.
 */
#include "Pebblenook/SearchViews/SearchPanelView.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/SearchViews/BlankText.hpp"
#include "Pebblenook/SearchViews/DebouncedSearch.hpp"
#include "Pebblenook/SearchViews/DriveChip.hpp"
#include "Pebblenook/SearchViews/FileProbe.hpp"
#include "Pebblenook/SearchViews/ResultContextMenu.hpp"
#include "Pebblenook/SearchViews/ResultRowWidget.hpp"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace pebblenook::app {

namespace {

// Each hit item stores its file id here; drive header items store none and are told apart by
// having no flags.
constexpr int fileIdRole = Qt::UserRole;

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

QLabel* secondaryLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

SearchPanelView::SearchPanelView(AppModel& model, std::function<void()> onClose, std::optional<QString> initialQuery,
                                 QWidget* parent)
    : QWidget(parent), model_(model), onClose_(std::move(onClose)), initialQuery_(std::move(initialQuery)),
      search_(new DebouncedSearch(model, searchDelay, this)) {
    setMinimumSize(620, 280);
    // Leaves everything outside the rounded shape drawn by paintEvent unpainted.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(18, 14, 18, 14);
    searchRow->setSpacing(10);
    auto* glass = new QLabel(this);
    glass->setPixmap(QIcon::fromTheme(QStringLiteral("edit-find")).pixmap(22, 22));
    field_ = new QLineEdit(this);
    field_->setFrame(false);
    field_->setPlaceholderText(QString::fromUtf8(prompt));
    // 22 of the points the panel is measured in, which are pixels here; 22 type points
    // would cut the prompt off.
    QFont big = field_->font();
    big.setPixelSize(22);
    field_->setFont(big);
    spinner_ = new QProgressBar(this);
    // A 0 to 0 range makes QProgressBar show a busy indicator instead of a fraction.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(40, 8);
    spinner_->hide();
    clear_ = new QToolButton(this);
    clear_->setAutoRaise(true);
    clear_->setIcon(QIcon::fromTheme(QStringLiteral("edit-clear")));
    clear_->setToolTip(QStringLiteral("Clear"));
    clear_->hide();
    searchRow->addWidget(glass);
    searchRow->addWidget(field_, 1);
    searchRow->addWidget(spinner_);
    searchRow->addWidget(clear_);
    stack->addLayout(searchRow);

    // The results page is added first; showBody relies on it being index 0.
    body_ = new QStackedWidget(this);
    auto* resultsPage = new QWidget(body_);
    auto* resultsColumn = new QVBoxLayout(resultsPage);
    resultsColumn->setContentsMargins(0, 0, 0, 0);
    resultsColumn->setSpacing(0);
    resultsColumn->addWidget(divider(resultsPage));
    list_ = new QListWidget(resultsPage);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Without its own fill, the list lets the panel's translucent background show through.
    list_->viewport()->setAutoFillBackground(false);
    resultsColumn->addWidget(list_);
    body_->addWidget(resultsPage);

    noResults_ = new QLabel(body_);
    noResults_->setAlignment(Qt::AlignCenter);
    noResults_->setTextFormat(Qt::PlainText);
    noResults_->setFixedHeight(160);
    noResults_->setForegroundRole(QPalette::PlaceholderText);
    body_->addWidget(noResults_);
    nothing_ = new QWidget(body_);
    body_->addWidget(nothing_);

    hint_ = new QWidget(body_);
    auto* hintColumn = new QVBoxLayout(hint_);
    hintColumn->setContentsMargins(18, 0, 18, 14);
    hintColumn->setSpacing(6);
    hintColumn->addWidget(secondaryLabel(QString::fromUtf8(hintText), hint_));
    auto* filters = secondaryLabel(QStringLiteral("Filters: <b>.mov</b>&nbsp;&nbsp;<b>2022</b>&nbsp;&nbsp;<b>video</b> / "
                                                  "<b>photo</b> / <b>pdf</b>&nbsp;&nbsp;<b>large</b>&nbsp;&nbsp;"
                                                  "<b>\"exact phrase\"</b>&nbsp;&nbsp;<b>Blue T7</b>"),
                                   hint_);
    filters->setTextFormat(Qt::RichText);
    hintColumn->addWidget(filters);
    noDrives_ = new QLabel(QString::fromUtf8(noDrivesText), hint_);
    noDrives_->setStyleSheet(QStringLiteral("color: #ff9500;"));
    hintColumn->addWidget(noDrives_);
    hintColumn->addStretch();
    body_->addWidget(hint_);
    stack->addWidget(body_, 1);

    toastStrip_ = new QWidget(this);
    auto* toastColumn = new QVBoxLayout(toastStrip_);
    toastColumn->setContentsMargins(0, 0, 0, 0);
    toastColumn->setSpacing(0);
    toastColumn->addWidget(divider(toastStrip_));
    toast_ = new QLabel(toastStrip_);
    toast_->setTextFormat(Qt::PlainText);
    toast_->setAlignment(Qt::AlignCenter);
    toast_->setContentsMargins(10, 10, 10, 10);
    toastColumn->addWidget(toast_);
    stack->addWidget(toastStrip_);

    // Runs for every edit, including the clear button and the initial query set on show.
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
        query_ = text;
        clear_->setVisible(!query_.isEmpty());
        schedule(text);
    });
    // Clearing goes through textChanged, so it also cancels any pending search.
    connect(clear_, &QToolButton::clicked, field_, &QLineEdit::clear);
    connect(search_, &DebouncedSearch::started, this, [this] {
        searching_ = true;
        spinner_->show();
        // Old hits stay on screen while the new search runs; without any, body() now shows the
        // blank page instead of No Results.
        showBody();
    });
    connect(search_, &DebouncedSearch::resultsChanged, this, &SearchPanelView::showResults);
    connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // following_ drops the current-item changes that rebuildList and select cause themselves,
        // which would otherwise call select again.
        if (following_ || !item || !(item->flags() & Qt::ItemIsSelectable)) return;
        select(item->data(fileIdRole).toLongLong());
    });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        if (!(item->flags() & Qt::ItemIsSelectable)) return;
        select(item->data(fileIdRole).toLongLong());
        openSelected();
    });
    connect(list_, &QListWidget::customContextMenuRequested, this, &SearchPanelView::showMenu);
    connect(&model_, &AppModel::toastChanged, this, &SearchPanelView::showToast);
    connect(&model_, &AppModel::drivesChanged, this,
            [this] { noDrives_->setVisible(model_.drives().empty()); });

    field_->installEventFilter(this);
    list_->installEventFilter(this);
    // Filters on field, list and panel let handleKey see keys before those widgets handle them.
    installEventFilter(this);
    noDrives_->setVisible(model_.drives().empty());
    showToast();
    showBody();
}

SearchPanelView::~SearchPanelView() = default;

std::vector<SearchPanelView::Group> SearchPanelView::groupedResults(const std::vector<SearchResult>& results) {
    // Drives are ordered by their first hit, and hits keep their order within a drive. Example:
    // hits on drives A, B, A give groups A with hits 1 and 3, then B with hit 2.
    std::vector<Group> groups;
    std::map<std::int64_t, std::size_t> groupOf;
    for (const SearchResult& hit : results) {
        // try_emplace inserts only on a drive's first hit, so the stored index points at that
        // drive's group from then on.
        const auto [place, added] = groupOf.try_emplace(hit.drive.id, groups.size());
        // A group is created together with the hit that causes it, so it is never empty.
        if (added) groups.push_back({hit.drive, {}});
        groups[place->second].items.push_back(hit);
    }
    return groups;
}

void SearchPanelView::panelShown() { field_->setFocus(); }

SearchPanelView::Body SearchPanelView::body() const {
    // Hits take precedence even while a newer search runs. A query without hits shows No Results
    // only when no search is running, otherwise the blank page; an empty query shows the hint.
    if (!results_.empty()) return Body::results;
    if (!query_.isEmpty() && !searching_) return Body::noResults;
    if (!query_.isEmpty()) return Body::nothing;
    return Body::hint;
}

void SearchPanelView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Shows caused by the window system are skipped; every other show refocuses the field and
    // types the initial query again, which starts a search through textChanged.
    if (event->spontaneous()) return;
    field_->setFocus();
    if (initialQuery_) field_->setText(*initialQuery_);
}

void SearchPanelView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset keeps the 1-pixel outline on pixel centres and inside the widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    QColor fill = palette().color(QPalette::Window);
    fill.setAlphaF(0.96);
    painter.fillPath(shape, fill);
    QColor edge = palette().color(QPalette::WindowText);
    edge.setAlphaF(0.1);
    painter.setPen(QPen(edge, 1));
    painter.drawPath(shape);
}

void SearchPanelView::schedule(const QString& text) {
    // Cancelling first keeps a late answer for the old text from showing.
    search_->cancel();
    searching_ = false;
    spinner_->hide();
    // The selection is dropped on every edit; showResults picks one again.
    select(std::nullopt);
    const QString trimmed = BlankText::trimmed(text);
    // When the trimmed text is empty, the hits go away at once and no search runs.
    if (trimmed.isEmpty()) {
        results_.clear();
        rebuildList();
    } else {
        search_->schedule(trimmed.toStdString(), std::nullopt);
    }
    showBody();
}

void SearchPanelView::showResults() {
    results_ = search_->results();
    searching_ = false;
    spinner_->hide();
    rebuildList();
    showBody();
    // The same search again (its drives changed, a walk saved rows): the user's hit stays chosen.
    if (selected_ && hit(*selected_)) {
        select(selected_);
    } else {
        // results_.front() is also the list's first hit row, since the first group belongs to the
        // first hit's drive.
        select(results_.empty() ? std::nullopt : std::optional<std::int64_t>(results_.front().id()));
    }
}

void SearchPanelView::rebuildList() {
    // Clearing and refilling the list changes its current item; following_ keeps that from
    // reaching select.
    following_ = true;
    list_->clear();
    for (const Group& group : groupedResults(results_)) {
        auto* header = new QListWidgetItem(list_);
        // No flags makes the header unselectable, which every item check in this class relies on
        // to skip it.
        header->setFlags(Qt::NoItemFlags);
        auto* chip = new DriveChip(group.drive, true);
        auto* holder = new QWidget;
        auto* line = new QHBoxLayout(holder);
        line->setContentsMargins(8, 6, 8, 2);
        line->addWidget(chip);
        line->addStretch();
        // The item takes the holder's size hint, so the list reserves room for the chip.
        header->setSizeHint(holder->sizeHint());
        list_->setItemWidget(header, holder);
        for (const SearchResult& hit : group.items) {
            auto* item = new QListWidgetItem(list_);
            item->setData(fileIdRole, QVariant::fromValue<qlonglong>(hit.id()));
            auto* row = new ResultRowWidget(model_, hit);
            row->setContentsMargins(8, 0, 8, 0);
            item->setSizeHint(row->sizeHint());
            list_->setItemWidget(item, row);
        }
    }
    following_ = false;
}

// Sets selected_ even when no row has that id, then makes the first selectable item with the id
// current and scrolled into view, or clears the list's selection when there is none.
void SearchPanelView::select(std::optional<std::int64_t> fileId) {
    selected_ = fileId;
    following_ = true;
    QListWidgetItem* current = nullptr;
    if (fileId) {
        for (int i = 0; i < list_->count(); ++i) {
            QListWidgetItem* item = list_->item(i);
            if ((item->flags() & Qt::ItemIsSelectable) && item->data(fileIdRole).toLongLong() == *fileId) {
                current = item;
                break;
            }
        }
    }
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        // Drive header holders are not ResultRowWidgets, so the cast yields null and they are
        // skipped.
        if (auto* row = qobject_cast<ResultRowWidget*>(list_->itemWidget(item))) row->setSelected(item == current);
    }
    if (current) {
        list_->setCurrentItem(current);
        list_->scrollToItem(current, QAbstractItemView::EnsureVisible);
    } else {
        list_->clearSelection();
        list_->setCurrentItem(nullptr);
    }
    following_ = false;
    // Every selection change rebuilds the Quick Look candidates.
    syncQuickLook();
}

void SearchPanelView::move(int step) {
    if (results_.empty()) return;
    std::vector<std::int64_t> order;
    // The order is the grouped order on screen, not the searcher's, so the arrows follow the rows
    // as shown.
    for (const Group& group : groupedResults(results_)) {
        for (const SearchResult& item : group.items) order.push_back(item.id());
    }
    long position = -1;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (selected_ && order[i] == *selected_) position = static_cast<long>(i);
    }
    // With nothing chosen the position starts at -1, so Down picks the first hit and Up clamps to
    // it too. At either end the selection stays put: with 5 hits at index 4, step +1 clamps to 4.
    position = std::clamp<long>(position + step, 0, static_cast<long>(order.size()) - 1);
    select(order[static_cast<std::size_t>(position)]);
}

void SearchPanelView::syncQuickLook() {
    // Lists one candidate per hit in grouped order: its path on a mounted drive, else its
    // thumbnail when passThumb is 1, else none. Only the chosen hit on a mounted drive is checked
    // on disk first.
    std::vector<PreviewCandidate> candidates;
    // The selected file on a present drive is tested on disk before it is offered.
    std::optional<std::size_t> tested;
    std::filesystem::path testedFile;
    std::optional<std::filesystem::path> testedFallback;
    for (const Group& group : groupedResults(results_)) {
        for (const SearchResult& item : group.items) {
            const FileRecord& file = item.file;
            std::optional<std::filesystem::path> preview;
            if (file.passThumb == 1) preview = model_.catalog().paths().thumbURL(file.driveId, file.id);
            std::optional<std::filesystem::path> own;
            for (const Drive& drive : model_.drives()) {
                // There is no break, so if several mounted drives match the id, the last one's
                // path is used.
                if (drive.id == file.driveId && drive.isMounted) own = file.url(drive);
            }
            if (own && selected_ && item.id() == *selected_) {
                tested = candidates.size();
                testedFile = *own;
                testedFallback = preview;
                // Added without a file for now; the probe's answer fills it in.
                candidates.push_back({item.id(), std::nullopt, QString::fromStdString(file.name)});
            } else {
                candidates.push_back({item.id(), own ? own : preview, QString::fromStdString(file.name)});
            }
        }
    }
    // Taking a new ticket makes any earlier probe's answer stale.
    const LatestRequest::Ticket ticket = quickLook_.next();
    if (!tested) {
        model_.windows().setPreview(candidates, selected_);
        return;
    }
    // The lambda copies the candidates; selected_ is read when the answer arrives, and a current
    // ticket means no later select has run since.
    FileProbe::exists(testedFile, this, [this, ticket, candidates, index = *tested, testedFile,
                                         testedFallback](bool exists) mutable {
        if (!quickLook_.isCurrent(ticket)) return;
        // A missing file falls back to the thumbnail, or to none when there is no thumbnail.
        candidates[index].file = exists ? std::optional(testedFile) : testedFallback;
        model_.windows().setPreview(candidates, selected_);
    });
}

// Returns null when the id is not among the current hits.
const SearchResult* SearchPanelView::hit(std::int64_t fileId) const {
    for (const SearchResult& item : results_) {
        if (item.id() == fileId) return &item;
    }
    return nullptr;
}

void SearchPanelView::openSelected() {
    if (!selected_) return;
    const SearchResult* chosen = hit(*selected_);
    if (!chosen) return;
    // Close only once the file really opened: the hit's mount state is as old as the search.
    if (model_.openReporting(*chosen, false) == AppModel::OpenOutcome::opened && onClose_) onClose_();
}

void SearchPanelView::showBody() {
    switch (body()) {
    case Body::results: body_->setCurrentIndex(0); break;
    case Body::noResults:
        // Shows the query as typed, untrimmed, between curly quotes.
        noResults_->setText(QStringLiteral("No Results for \u201C") + query_ + QStringLiteral("\u201D"));
        body_->setCurrentWidget(noResults_);
        break;
    case Body::nothing: body_->setCurrentWidget(nothing_); break;
    case Body::hint: body_->setCurrentWidget(hint_); break;
    }
}

void SearchPanelView::showToast() {
    const std::optional<QString>& text = model_.toast();
    // The strip is hidden whenever the model has no toast.
    toastStrip_->setVisible(text.has_value());
    toast_->setText(text.value_or(QString()));
}

void SearchPanelView::showMenu(const QPoint& position) {
    // The position is in the list viewport's coordinates, as customContextMenuRequested reports
    // it.
    QListWidgetItem* item = list_->itemAt(position);
    if (!item || !(item->flags() & Qt::ItemIsSelectable)) return;
    const SearchResult* chosen = hit(item->data(fileIdRole).toLongLong());
    if (!chosen) return;
    QMenu menu;
    ResultContextMenu::fill(menu, model_, *chosen);
    // exec runs the menu modally, so the stack-owned QMenu outlives its use.
    menu.exec(list_->viewport()->mapToGlobal(position));
}

bool SearchPanelView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && (watched == field_ || watched == list_ || watched == this)) {
        // Returning true stops the key before the watched widget sees it.
        return handleKey(static_cast<QKeyEvent&>(*event));
    }
    return QWidget::eventFilter(watched, event);
}

bool SearchPanelView::handleKey(QKeyEvent& key) {
    // Escape always closes; Up and Down move the selection and give the list the keyboard, even
    // from the field; Space previews only when the field lacks focus and a hit is chosen,
    // otherwise the key goes on.
    const bool fieldFocused = field_->hasFocus();
    switch (key.key()) {
    case Qt::Key_Escape:
        if (onClose_) onClose_();
        return true;
    case Qt::Key_Down:
    case Qt::Key_Up:
        move(key.key() == Qt::Key_Down ? 1 : -1);
        list_->setFocus();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Whichever of field and list has the keyboard, Return opens the hit the arrows chose.
        openSelected();
        return true;
    case Qt::Key_Space:
        if (fieldFocused || !selected_) return false;
        model_.windows().togglePreview();
        return true;
    case Qt::Key_Y:
        // Ctrl+Y toggles the preview from the field as well, as long as a hit is chosen.
        if ((key.modifiers() & Qt::ControlModifier) && selected_) {
            model_.windows().togglePreview();
            return true;
        }
        break;
    default: break;
    }
    const QString typed = key.text();
    // Only letters and digits are sent back; other keys pressed in the list go to the list.
    if (!fieldFocused && !typed.isEmpty() &&
        std::all_of(typed.begin(), typed.end(), [](QChar c) { return c.isLetterOrNumber(); })) {
        // Typing goes back to the search field, this key included.
        field_->setFocus();
        QKeyEvent again(key.type(), key.key(), key.modifiers(), key.text(), key.isAutoRepeat(), key.count());
        // The copy passes through this filter again, but with the field now focused it falls
        // through and the field types it.
        QCoreApplication::sendEvent(field_, &again);
        return true;
    }
    return false;
}

} // namespace pebblenook::app
