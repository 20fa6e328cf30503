/*
 * Shows the duplicates page: a header with a title, summary and pending lines, a scope picker and
 * a checkbox for reviewed sets, above a stacked body that holds a scrolling list of
 * DuplicateSetRow widgets (index 0) and an empty page (index 1). reload reads the catalog off the
 * main thread in two steps, first the summary and then the sets, and apply replaces every row with
 * the result. A generation counter drops answers from reloads that a newer reload has overtaken.
 * Reloads come from showing the page, changing the scope or the reviewed filter, a row's review
 * toggle, and scheduler status changes while the list is empty.
 */
#include "Pebblenook/SelectsViews/DuplicatesView.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/AppModel/ByteCountText.hpp"
#include "Pebblenook/SearchViews/ViewStyle.hpp"
#include "Pebblenook/SelectsViews/DuplicateSetRow.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace pebblenook::app {

namespace {

// A count grouped by the current locale, e.g. 12345 reads "12,345" in an English locale.
QString counted(std::int64_t n) { return QLocale().toString(qint64(n)); }

// Every label built here word-wraps; quiet ones are styled as secondary.
QLabel* styledLabel(const QString& text, QWidget* parent, const QFont& font, bool quiet) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setWordWrap(true);
    if (quiet) ViewStyle::makeSecondary(*label);
    return label;
}

} // namespace

DuplicatesView::DuplicatesView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), body_(new QStackedWidget(this)) {
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    auto* left = new QVBoxLayout;
    left->setSpacing(4);
    QFont titleFont = font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setWeight(QFont::DemiBold);
    left->addWidget(styledLabel(QStringLiteral("Duplicates"), this, titleFont, false));
    // The summary and pending labels start empty; apply fills them and decides whether they show.
    summaryLine_ = styledLabel({}, this, font(), true);
    summaryLine_->setObjectName(QStringLiteral("summaryLine"));
    pendingLine_ = styledLabel({}, this, ViewStyle::captionFont(font()), true);
    pendingLine_->setObjectName(QStringLiteral("pendingLine"));
    left->addWidget(summaryLine_);
    left->addWidget(pendingLine_);
    left->addWidget(styledLabel(
        QStringLiteral("Finds files that exist more than once, on one drive or across several, so you can see how much "
                       "space the extra copies take and which drives hold the only copy of your work."),
        this, font(), true));
    auto* note = styledLabel(
        QStringLiteral("Copies are matched by exact size and sampled content. Files under 256 KB are skipped."), this,
        ViewStyle::caption2Font(font()), true);
    left->addWidget(note);
    header->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    right->setSpacing(8);
    auto* segments = new QWidget(this);
    segments->setObjectName(QStringLiteral("scopePicker"));
    segments->setToolTip(QStringLiteral(
        "Different drives: the same file on two or more drives (useful for backups). Same drive: extra copies sitting "
        "on one drive (wasted space)."));
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    // QButtonGroup is exclusive by default, so checking one scope button unchecks the others.
    auto* group = new QButtonGroup(segments);
    // Indexed by each scope value, so each value in allCases must be 0, 1 or 2, with the titles in
    // that value order.
    const char* titles[] = {"Different drives", "Same drive", "All copies"};
    for (const auto value : DuplicateScope::allCases) {
        auto* button = new QToolButton(segments);
        button->setText(QString::fromLatin1(titles[value]));
        button->setCheckable(true);
        button->setChecked(DuplicateScope(value) == scope_);
        group->addButton(button);
        segmentRow->addWidget(button);
        scopeButtons_.push_back(button);
        connect(button, &QToolButton::clicked, this, [this, value] { setScope(value); });
    }
    right->addWidget(segments, 0, Qt::AlignRight);
    showReviewedBox_ = new QCheckBox(QStringLiteral("Show ones I marked OK"), this);
    showReviewedBox_->setObjectName(QStringLiteral("showReviewed"));
    showReviewedBox_->setToolTip(QStringLiteral(
        "Open a set of copies and choose “Mark as OK” when you know the copies are intentional. Marked sets are hidden "
        "so you only see what's new. A set comes back if another copy appears."));
    // setShowReviewed calls setChecked with the same value, which does not emit toggled again, and
    // its equality check stops a second reload.
    connect(showReviewedBox_, &QCheckBox::toggled, this, &DuplicatesView::setShowReviewed);
    right->addWidget(showReviewedBox_, 0, Qt::AlignRight);
    right->addStretch(1);
    header->addLayout(right);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);

    auto* scroller = new QScrollArea(body_);
    scroller->setObjectName(QStringLiteral("setList"));
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    auto* list = new QWidget(scroller);
    auto* listColumn = new QVBoxLayout(list);
    // The rows get their own nested layout so that apply can empty and refill it while the footer
    // and the stretch stay below.
    rows_ = new QVBoxLayout;
    rows_->setSpacing(2);
    listColumn->addLayout(rows_);
    // The footer text is fixed here; apply only shows or hides it.
    footer_ = styledLabel(footer(), list, ViewStyle::captionFont(font()), true);
    footer_->setObjectName(QStringLiteral("footer"));
    footer_->setContentsMargins(8, 8, 8, 8);
    listColumn->addWidget(footer_);
    listColumn->addStretch(1);
    scroller->setWidget(list);

    auto* empty = new QWidget(body_);
    empty->setObjectName(QStringLiteral("emptyPage"));
    auto* emptyColumn = new QVBoxLayout(empty);
    QFont emptyFont = font();
    emptyFont.setPointSizeF(emptyFont.pointSizeF() * 1.3);
    emptyFont.setWeight(QFont::Bold);
    emptyTitle_ = styledLabel({}, empty, emptyFont, false);
    emptyTitle_->setObjectName(QStringLiteral("emptyTitle"));
    emptyDescription_ = styledLabel({}, empty, font(), true);
    emptyDescription_->setObjectName(QStringLiteral("emptyDescription"));
    for (QLabel* label : {emptyTitle_, emptyDescription_}) label->setAlignment(Qt::AlignCenter);
    auto* emptySymbol = new QLabel(empty);
    emptySymbol->setObjectName(QStringLiteral("emptySymbol"));
    // The theme's icon, falling back to the style's standard file icon, drawn at 48×48.
    emptySymbol->setPixmap(
        QIcon::fromTheme(QStringLiteral("edit-copy"), style()->standardIcon(QStyle::SP_FileIcon)).pixmap(48, 48));
    emptySymbol->setAlignment(Qt::AlignCenter);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(emptySymbol);
    emptyColumn->addWidget(emptyTitle_);
    emptyColumn->addWidget(emptyDescription_);
    emptyColumn->addStretch(1);
    body_->addWidget(scroller);
    body_->addWidget(empty);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addLayout(header);
    page->addWidget(divider);
    page->addWidget(body_, 1);
    connect(&model_, &AppModel::schedulerStatusChanged, this, &DuplicatesView::statusChanged);
    // Before the first reload the page has no summary and no sets, so both summary lines are
    // hidden and the empty page says "No copies found" with the text for the current scope.
    apply(std::nullopt, {});
}

// The phrase arrays are indexed by scope, in the same order as the picker titles. For the all
// scope with one set: "1 file with copies · <bytes> in extra copies", and with reviewedSets at 3,
// " · 3 marked OK" is added at the end.
QString DuplicatesView::summaryLine(const DuplicateSummary& summary, DuplicateScope scope) {
    static const char* const afterCount[] = {" on more than one drive · ", " with extra copies on the same drive · ",
                                             " with copies · "};
    static const char* const afterBytes[] = {" in the copies on other drives", " in those extra copies",
                                             " in extra copies"};
    const auto figures = summary.figures(scope);
    QString line = counted(figures.sets) + (figures.sets == 1 ? QStringLiteral(" file") : QStringLiteral(" files")) +
                   QString::fromUtf8(afterCount[scope]) + ByteCountText::file(figures.bytes) +
                   QString::fromUtf8(afterBytes[scope]);
    if (summary.reviewedSets >= 1) line += QStringLiteral(" · ") + counted(summary.reviewedSets) + QStringLiteral(" marked OK");
    return line;
}

// The text always says "files"; apply shows this line only when pendingHashes is at least 1.
QString DuplicatesView::pendingLine(std::int64_t pending) {
    return counted(pending) + QStringLiteral(" more files to check when their drives are plugged in.");
}

QString DuplicatesView::emptyTitle(const std::optional<DuplicateSummary>& summary) {
    return summary && summary->pendingHashes >= 1 ? QStringLiteral("Still checking") : QStringLiteral("No copies found");
}

// Pending checks come first, then sets hidden because they were marked OK, and only then the text
// for the scope; a missing summary falls straight through to the scope text.
QString DuplicatesView::emptyDescription(const std::optional<DuplicateSummary>& summary, DuplicateScope scope,
                                         bool showReviewed) {
    if (summary && summary->pendingHashes >= 1) {
        return counted(summary->pendingHashes) +
               QStringLiteral(" files still need checking for copies. Pebblenook checks them on its own while their "
                              "drives are plugged in.");
    }
    if (summary && summary->reviewedSets >= 1 && !showReviewed) {
        return QStringLiteral("Nothing left to review here. You've marked ") + counted(summary->reviewedSets) +
               QStringLiteral(" sets as OK.");
    }
    switch (scope) {
    case DuplicateScope::differentDrives: return QStringLiteral("No file is on more than one of your drives.");
    case DuplicateScope::sameDrive: return QStringLiteral("No drive has extra copies of the same file.");
    case DuplicateScope::all: break;
    }
    return QStringLiteral("No duplicate files found.");
}

QString DuplicatesView::footer() {
    return QStringLiteral("Showing the 300 with the most wasted space. Mark sets as OK and the next ones appear.");
}

void DuplicatesView::setScope(DuplicateScope scope) {
    // The buttons are re-checked before the equality test, so the picker matches the scope even
    // when setScope is called from code with the current value.
    for (std::size_t i = 0; i < scopeButtons_.size(); ++i) scopeButtons_[i]->setChecked(i == std::size_t(DuplicateScope::Value(scope)));
    if (scope == scope_) return;
    scope_ = scope;
    reload();
}

void DuplicatesView::setShowReviewed(bool show) {
    showReviewedBox_->setChecked(show);
    if (show == showReviewed_) return;
    showReviewed_ = show;
    reload();
}

void DuplicatesView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each time the page is shown, it reads the catalog again.
    reload();
}

void DuplicatesView::statusChanged() {
    // Status changes reload only an empty page, for example one still waiting on pending checks.
    // They also need more than statusReloadSpacing seconds since the last reload began, because
    // lastLoad_ is stamped when a reload starts, not when it finishes.
    if (!sets_.empty()) return;
    if (!(model_.clock().now() - lastLoad_ > std::chrono::duration<double>(statusReloadSpacing))) return;
    reload();
}

void DuplicatesView::reload() {
    // Scope and filter are captured now, so changing them mid-load does not alter this query; the
    // change starts its own reload with a higher generation.
    const int generation = ++loadGeneration_;
    lastLoad_ = model_.clock().now();
    const DuplicateScope scope = scope_;
    const bool includeReviewed = showReviewed_;
    model_.offMain(
        [](Catalog& catalog) -> std::optional<DuplicateSummary> {
            try {
                return catalog.duplicateSummary();
            } catch (const std::exception&) {
                // A failed summary read becomes an empty optional, which hides both summary lines.
                return std::nullopt;
            }
        },
        this,
        [this, generation, scope, includeReviewed](std::optional<DuplicateSummary> summary) {
            // The set read starts only after the summary arrives, and both results are applied
            // together.
            model_.offMain(
                [scope, includeReviewed](Catalog& catalog) -> std::vector<DuplicateSet> {
                    try {
                        // At most setLimit sets come back; a failed read yields none, which shows
                        // the empty page.
                        return catalog.duplicateSets(setLimit, scope, includeReviewed, std::nullopt);
                    } catch (const std::exception&) {
                        return {};
                    }
                },
                this,
                [this, generation, summary = std::move(summary)](std::vector<DuplicateSet> sets) mutable {
                    // An older reload that finishes late is not shown.
                    if (generation != loadGeneration_) return;
                    apply(std::move(summary), std::move(sets));
                    Q_EMIT loaded();
                });
        });
}

void DuplicatesView::apply(std::optional<DuplicateSummary> summary, std::vector<DuplicateSet> sets) {
    summary_ = std::move(summary);
    sets_ = std::move(sets);
    summaryLine_->setVisible(summary_.has_value());
    pendingLine_->setVisible(summary_ && summary_->pendingHashes >= 1);
    if (summary_) {
        summaryLine_->setText(summaryLine(*summary_, scope_));
        pendingLine_->setText(pendingLine(summary_->pendingHashes));
    }

    // Rows of sets still listed keep their open state.
    std::set<std::string> open;
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (auto* row = qobject_cast<DuplicateSetRow*>(item->widget())) {
            if (row->expanded()) open.insert(row->set().id());
            // Answers arrive from the event loop, never from inside a row's own handler.
            delete row;
        }
        // takeAt hands over the layout item, which has to be deleted separately from its widget.
        delete item;
    }
    for (const DuplicateSet& set : sets_) {
        // Each row's callback is a full reload, so a review toggle refreshes the summary and the
        // whole list.
        auto* row = new DuplicateSetRow(model_, set, scope_, [this] { reload(); }, rows_->parentWidget());
        row->setExpanded(open.contains(set.id()));
        rows_->addWidget(row);
    }
    // The footer shows once the list reaches setLimit, when more sets may exist than are listed.
    footer_->setVisible(sets_.size() >= std::size_t(setLimit));
    emptyTitle_->setText(emptyTitle(summary_));
    emptyDescription_->setText(emptyDescription(summary_, scope_, showReviewed_));
    // Index 1 is the empty page, index 0 the scrolling list.
    body_->setCurrentIndex(sets_.empty() ? 1 : 0);
}

} // namespace pebblenook::app
