/*
 * Fills the Selects window with two stacked pages: an empty-state message, or the list with a
 * footer of totals, an unplugged-drive notice, Remove All, Open in Editor and an Export menu. The
 * list view reads SelectsListModel, but each row's content is a SelectRow widget set on its index.
 * A delegate sizes each row by that widget and paints only the selection behind it. Before every
 * list reset the rows' unstored notes are saved by select id. After a reset or a drive change the
 * rows are made again, the notes restored, and the pages and footer refreshed. Showing the window
 * reloads the selects, and closing it drops unstored notes.
 */
#include "Pebblenook/SelectsViews/SelectsView.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/SharedViews/ToastView.hpp"
#include "Pebblenook/SearchViews/DurationText.hpp"
#include "Pebblenook/SearchViews/ViewStyle.hpp"
#include "Pebblenook/SelectsViews/SelectRow.hpp"
#include "Pebblenook/SelectsViews/SelectsListModel.hpp"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace pebblenook::app {

namespace {

// Rows are as tall as the widget each one shows.
class RowSizeDelegate : public QStyledItemDelegate {
public:
    // Keeps the list to look up the widget set on each index.
    explicit RowSizeDelegate(QListView* list) : QStyledItemDelegate(list), list_(list) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Falls back to the style's size until a row widget is set on the index.
        if (QWidget* row = list_->indexWidget(index)) return row->sizeHint();
        return QStyledItemDelegate::sizeHint(option, index);
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The row widget draws the text; the delegate draws only the selection behind it.
        // Drawn straight by the style: the base class would fill the option from the
        // index again, the name with it, under the row.
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        plain.text.clear();
        plain.icon = QIcon();
        plain.features &= ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration);
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &plain, painter, widget);
    }

private:
    QListView* list_;
};

void secondaryStyle(QWidget* widget) { ViewStyle::makeSecondary(*widget); }

QString plural(std::size_t count, const char* word) {
    // A count of 1 gives "1 select"; any other count adds an s, so 0 gives "0 selects".
    return QString::number(count) + QLatin1Char(' ') + QString::fromLatin1(word) + (count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

QString SelectsView::totalsText(const std::vector<Select>& selects) {
    double total = 0;
    // Lengths are summed first, and the total is formatted once.
    for (const Select& select : selects) total += select.duration();
    return plural(selects.size(), "select") + QStringLiteral(" · ") + fmtDuration(total);
}

int SelectsView::unpluggedDrives(const std::vector<Select>& selects, const std::vector<Drive>& drives) {
    std::set<std::int64_t> ids;
    // A set, so a drive counts once however many selects use it: selects on drives 7, 7 and 9,
    // with only drive 7 unplugged, give 1.
    for (const Select& select : selects) ids.insert(select.driveId);
    return int(std::count_if(ids.begin(), ids.end(), [&](std::int64_t id) {
        const auto drive = std::find_if(drives.begin(), drives.end(), [id](const Drive& d) { return d.id == id; });
        return drive == drives.end() || !drive->isMounted;
    }));
}

QString SelectsView::offlineNotice(int drives) {
    return QStringLiteral("· clips on ") + plural(std::size_t(drives), "unplugged drive") +
           QStringLiteral(" import as offline media and relink when plugged in");
}

QString SelectsView::confirmTitle(std::size_t count) {
    // Any count but 1 takes the plural wording, with the count included.
    return count == 1 ? QStringLiteral("Remove this select?")
                      : QStringLiteral("Remove all ") + QString::number(count) + QStringLiteral(" selects?");
}

SelectsView::SelectsView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), rows_(new SelectsListModel(model, this)) {
    setMinimumSize(minimumWidth, minimumHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    pages_ = new QStackedWidget(this);
    emptyPage_ = buildEmptyPage();
    // Built before the signals and the first rebuild below, which use the list, footer labels and
    // buttons these pages create.
    listPage_ = buildListPage();
    pages_->addWidget(emptyPage_);
    pages_->addWidget(listPage_);
    layout->addWidget(pages_);

    // What the window's actions say (an export done or failed) shows here while it is active.
    new ToastView(model_, *this);

    // Drafts are taken before the reset, while the old rows are still shown.
    connect(rows_, &QAbstractItemModel::modelAboutToBeReset, this, &SelectsView::keepDrafts);
    connect(rows_, &QAbstractItemModel::modelReset, this, [this] {
        rebuildRows();
        refresh();
    });
    // Drive changes alter the chips in the rows, so the rows are made again without a list reset.
    connect(&model_, &AppModel::drivesChanged, this, [this] {
        rebuildRows();
        refresh();
    });
    // Fills the list once, as no reset has happened yet.
    rebuildRows();
    refresh();
}

QWidget* SelectsView::buildEmptyPage() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->addStretch();
    auto* icon = new QLabel(page);
    icon->setPixmap(QIcon::fromTheme(QStringLiteral("video-x-generic")).pixmap(48, 48));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    auto* label = new QLabel(QStringLiteral("No selects yet"), page);
    QFont title = label->font();
    // The title is 1.4 times the label's point size, so 10 pt becomes 14 pt.
    title.setPointSizeF(title.pointSizeF() * 1.4);
    title.setWeight(QFont::DemiBold);
    label->setFont(title);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    auto* description = new QLabel(
        QStringLiteral("Right-click a video or audio file in search results or on a drive page and choose Mark In and "
                       "Out…. Marking needs the drive plugged in; exporting doesn't."),
        page);
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignCenter);
    secondaryStyle(description);
    layout->addWidget(description);
    layout->addStretch();
    return page;
}

QWidget* SelectsView::buildListPage() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    list_ = new QListView(page);
    list_->setModel(rows_);
    // The delegate is parented to the list and reads its index widgets for row heights.
    list_->setItemDelegate(new RowSizeDelegate(list_));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setDragEnabled(true);
    list_->setAcceptDrops(true);
    list_->setDropIndicatorShown(true);
    // Drags and drops both happen within this list, as moves; the model turns a drop into a
    // reorder in the app model.
    list_->setDragDropMode(QAbstractItemView::DragDrop);
    list_->setDefaultDropAction(Qt::MoveAction);
    // Scrolls by pixel rather than a whole row at a time.
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    layout->addWidget(list_, 1);

    auto* divider = new QFrame(page);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(footerMargin, footerMargin, footerMargin, footerMargin);
    // Its own spacing: the page's column has none, and the totals would run into the notice.
    footer->setSpacing(footerSpacing);
    totals_ = new QLabel(page);
    totals_->setObjectName(QStringLiteral("totals"));
    secondaryStyle(totals_);
    footer->addWidget(totals_, 0, Qt::AlignVCenter);
    notice_ = new QLabel(page);
    notice_->setObjectName(QStringLiteral("notice"));
    notice_->setFont(ViewStyle::captionFont(font()));
    // Ignored width lets the notice shrink below its text instead of widening the footer; refresh
    // also puts the full text in its tooltip.
    notice_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    secondaryStyle(notice_);
    footer->addWidget(notice_, 1, Qt::AlignVCenter);
    footer->addStretch();

    removeAll_ = new QPushButton(QStringLiteral("Remove All…"), page);
    openInEditor_ = new QPushButton(QStringLiteral("Open in Editor"), page);
    openInEditor_->setToolTip(QStringLiteral("Open the selects in the application that opens FCPXML files"));
    export_ = new QToolButton(page);
    export_->setText(QStringLiteral("Export"));
    export_->setPopupMode(QToolButton::InstantPopup);
    export_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* menu = new QMenu(export_);
    // One entry per export format, each carrying its own format to exportSelects.
    for (const auto value : SelectsFormat::allCases) {
        const SelectsFormat format(value);
        const auto label = format.label();
        // The label is read as UTF-8 by pointer and length.
        auto* action = menu->addAction(QString::fromUtf8(label.data(), qsizetype(label.size())) + QStringLiteral("…"));
        connect(action, &QAction::triggered, this, [this, format] { model_.exportSelects(format); });
    }
    export_->setMenu(menu);
    for (QWidget* button : {static_cast<QWidget*>(removeAll_), static_cast<QWidget*>(openInEditor_), static_cast<QWidget*>(export_)}) {
        footer->addWidget(button, 0, Qt::AlignVCenter);
    }
    layout->addLayout(footer);

    connect(removeAll_, &QPushButton::clicked, this, &SelectsView::askToClear);
    connect(openInEditor_, &QPushButton::clicked, this, [this] { model_.openSelectsInEditor(); });
    return page;
}

// Saves the unstored note of each row still alive; try_emplace leaves an existing draft for the
// same id in place, so the first one saved wins.
void SelectsView::keepDrafts() {
    for (const QPointer<SelectRow>& row : shownRows_) {
        if (!row) continue;
        if (auto draft = row->draft()) drafts_.try_emplace(row->select().id, std::move(*draft));
    }
    // The rows are forgotten here; rebuildRows fills the list again.
    shownRows_.clear();
}

void SelectsView::rebuildRows() {
    keepDrafts();
    for (int row = 0; row < rows_->rowCount(); ++row) {
        const QModelIndex index = rows_->index(row);
        // Each row is made from the app model's select at the same offset, relying on the list
        // model showing the selects in that order.
        auto* shown = new SelectRow(model_, model_.selects()[std::size_t(row)]);
        list_->setIndexWidget(index, shown);
        shownRows_.emplace_back(shown);
        // Drafts are matched by select id, so a note follows its select when the rows move.
        if (const auto draft = drafts_.find(shown->select().id); draft != drafts_.end()) shown->restore(draft->second);
    }
    // Drafts for selects that are gone are dropped with the rest.
    drafts_.clear();
    // The rows' heights come from their widgets, known only now.
    list_->doItemsLayout();
}

void SelectsView::refresh() {
    const auto& selects = model_.selects();
    pages_->setCurrentWidget(selects.empty() ? emptyPage_ : listPage_);
    totals_->setText(totalsText(selects));
    const int unplugged = unpluggedDrives(selects, model_.drives());
    // With no unplugged drives the notice is only hidden; its old text stays until the next time
    // it shows.
    notice_->setVisible(unplugged > 0);
    if (unplugged > 0) {
        const QString notice = offlineNotice(unplugged);
        notice_->setToolTip(notice);
        notice_->setText(notice);
    }
    // The handler can come and go while the window is open.
    openInEditor_->setVisible(model_.editorInstalled());
}

void SelectsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The selects are reloaded on every show, and the footer is refreshed even if the reload
    // changes nothing.
    model_.reloadSelects();
    refresh();
}

void SelectsView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Closed, not minimised: a note typed without Return was never stored, and the
    // window opened again shows what is.
    if (event->spontaneous()) return;
    drafts_.clear();
    // The rows stay, but each note field goes back to the stored note.
    for (const QPointer<SelectRow>& row : shownRows_) {
        if (row) row->showStoredNote();
    }
}

// The pointer empties once the box, deleted on close, is gone.
bool SelectsView::confirmClear() const { return confirmation_ && confirmation_->isVisible(); }

void SelectsView::askToClear() {
    // A second Remove All press while the box is up opens nothing.
    if (confirmClear()) return;
    // The title wording is also the box's main text, counted from the selects at the moment of
    // asking.
    auto* box = new QMessageBox(QMessageBox::Warning, confirmTitle(model_.selects().size()),
                                confirmTitle(model_.selects().size()), QMessageBox::Cancel, this);
    box->setInformativeText(QStringLiteral("The clips themselves are not touched."));
    auto* remove = box->addButton(QStringLiteral("Remove All"), QMessageBox::DestructiveRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton* clicked) {
        if (clicked == remove) model_.clearSelects();
    });
    confirmation_ = box;
    // open() shows the box window-modally and returns at once; only the Remove All button clears
    // the selects, and Cancel does nothing.
    box->open();
}

} // namespace pebblenook::app
