/*
 * Builds one row of the duplicates list: a header strip with the first copy's thumbnail, name, set
 * line, an OK badge when reviewed, and the extra bytes, above a hidden details panel with a review
 * button and one line per copy. A left click on the header goes through setExpanded, which shows
 * or hides the panel, swaps the disclosure arrow and emits expandedChanged. The review button
 * writes the flipped reviewed state to the catalog and then calls onChange_, so the row's own set_
 * is never updated and the owner is expected to rebuild it. The static helpers compute text and
 * byte figures from a set alone.
 */
#include "Pebblenook/SelectsViews/DuplicateSetRow.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/AppModel/ByteCountText.hpp"
#include "Pebblenook/AppModel/DriveColor.hpp"
#include "Pebblenook/SearchViews/DriveChip.hpp"
#include "Pebblenook/SearchViews/Thumb.hpp"
#include "Pebblenook/SearchViews/ViewStyle.hpp"
#include "Pebblenook/SharedViews/ViewTexts.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace pebblenook::app {

namespace {

constexpr int thumbSide = 40;

// A label in the given font, styled as secondary; used for the set line and the extra-bytes
// figure.
QLabel* quietLabel(const QString& text, QWidget* parent, const QFont& font) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    ViewStyle::makeSecondary(*label);
    return label;
}

} // namespace

DuplicateSetRow::DuplicateSetRow(AppModel& model, DuplicateSet set, DuplicateScope scope,
                                 std::function<void()> onChange, QWidget* parent)
    : QWidget(parent),
      model_(model),
      set_(std::move(set)),
      scope_(scope),
      onChange_(std::move(onChange)),
      label_(new QWidget(this)),
      details_(new QWidget(this)) {
    // The set must hold at least one copy, since front() on an empty vector is undefined
    // behaviour.
    const FileRecord& first = set_.copies.front().file;
    auto* row = new QHBoxLayout(label_);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(12);
    auto* disclosure = new QLabel(label_);
    disclosure->setObjectName(QStringLiteral("disclosure"));
    disclosure->setText(QStringLiteral("▸"));
    row->addWidget(disclosure);
    auto* thumb = new Thumb(thumbSide, label_);
    thumb->setKind(first.kind);
    // Only a file whose passThumb is 1 gets a thumbnail URL; otherwise the Thumb is left with just
    // its kind and frames.
    if (first.passThumb == 1) thumb->setUrl(model_.catalog().paths().thumbURL(first.driveId, first.id));
    thumb->setFrames(model_.frames(first));
    row->addWidget(thumb);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new QLabel(QString::fromStdString(first.name), label_);
    name->setObjectName(QStringLiteral("name"));
    texts->addWidget(name);
    auto* line = quietLabel(setLine(set_), label_, ViewStyle::captionFont(font()));
    line->setObjectName(QStringLiteral("setLine"));
    texts->addWidget(line);
    row->addLayout(texts);
    row->addStretch(1);
    // The green OK badge exists only for sets already marked reviewed; it is not added or removed
    // later, because a review change rebuilds the row.
    if (set_.reviewed) {
        auto* ok = new QLabel(QStringLiteral("✔ OK"), label_);
        ok->setObjectName(QStringLiteral("reviewed"));
        ok->setFont(ViewStyle::captionFont(font()));
        QPalette green = ok->palette();
        green.setColor(QPalette::WindowText, viewColor("green"));
        ok->setPalette(green);
        row->addWidget(ok);
    }
    // The interface font (its figures are of one width): a fixed-pitch one widened the
    // space before the unit, so "+325 KB" read "+325  KB".
    auto* extra = quietLabel(QStringLiteral("+") + ByteCountText::file(extraBytes(set_, scope_)), label_, font());
    extra->setObjectName(QStringLiteral("extra"));
    row->addWidget(extra);

    auto* column = new QVBoxLayout(details_);
    column->setContentsMargins(28, 0, 4, 6);
    column->setSpacing(4);
    auto* reviewRow = new QHBoxLayout;
    reviewRow->addStretch(1);
    auto* review = new QPushButton(reviewTitle(set_.reviewed), details_);
    review->setObjectName(QStringLiteral("review"));
    connect(review, &QPushButton::clicked, this, &DuplicateSetRow::toggleReview);
    reviewRow->addWidget(review);
    column->addLayout(reviewRow);
    for (const DuplicateCopy& copy : set_.copies) {
        // The live drive, not the one stored when the set was read, decides the chip and the
        // button title, so a drive plugged in since then reads as mounted.
        const Drive drive = currentDrive(copy);
        auto* copyRow = new QHBoxLayout;
        copyRow->setSpacing(8);
        copyRow->addWidget(new DriveChip(drive, true, details_));
        auto* path = new QLabel(details_);
        path->setObjectName(QStringLiteral("path"));
        path->setFont(ViewStyle::captionFont(font()));
        path->setTextInteractionFlags(Qt::TextSelectableByMouse);
        path->setText(QString::fromStdString(copy.file.path));
        path->setToolTip(path->text());
        path->setMinimumWidth(40);
        // An ignored horizontal policy lets a long path shrink to as little as 40 px instead of
        // widening the row; the full path stays in the tooltip and can be selected.
        path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        copyRow->addWidget(path, 1);
        auto* show = new QPushButton(revealTitle(drive), details_);
        show->setObjectName(QStringLiteral("reveal"));
        // The file is copied into the lambda, so the button does not refer into set_.copies.
        const FileRecord file = copy.file;
        connect(show, &QPushButton::clicked, this, [this, file] { model_.open(file, true); });
        copyRow->addWidget(show);
        column->addLayout(copyRow);
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(label_);
    outer->addWidget(details_);
    // Rows start collapsed, matching expanded_ being false; setExpanded(false) on a new row
    // therefore returns early and emits nothing.
    details_->hide();
}

// The copy count has no singular form, but the drive word does: 2 copies on 1 drive reads "2
// copies on 1 drive · … each".
QString DuplicateSetRow::setLine(const DuplicateSet& set) {
    const int drives = set.driveCount();
    return QString::number(set.copies.size()) + QStringLiteral(" copies on ") + QString::number(drives) +
           (drives == 1 ? QStringLiteral(" drive") : QStringLiteral(" drives")) + QStringLiteral(" · ") +
           ByteCountText::file(set.size) + QStringLiteral(" each");
}

// Example with size 100 MB, 4 copies on 3 drives: differentDrives gives 100 × (3 − 1) = 200 MB,
// sameDrive gives 100 × (4 − 3) = 100 MB, and all gives 100 × (4 − 1) = 300 MB. The all case
// leaves the switch and takes the final return.
std::int64_t DuplicateSetRow::extraBytes(const DuplicateSet& set, DuplicateScope scope) {
    const auto copies = std::int64_t(set.copies.size());
    const auto drives = std::int64_t(set.driveCount());
    switch (scope) {
    case DuplicateScope::differentDrives: return set.size * (drives - 1);
    case DuplicateScope::sameDrive: return set.size * (copies - drives);
    case DuplicateScope::all: break;
    }
    return set.size * (copies - 1);
}

QString DuplicateSetRow::revealTitle(const Drive& drive) {
    if (drive.isMounted) return QStringLiteral("Show in Folder");
    return QStringLiteral("Show ") + ViewTexts::offlineSuffix(drive);
}

QString DuplicateSetRow::reviewTitle(bool reviewed) {
    return reviewed ? QStringLiteral("Undo: needs review again") : QStringLiteral("Mark as OK, keep these copies");
}

// A linear search by the copy's driveId; if the model no longer lists that drive, the drive stored
// with the copy is used.
Drive DuplicateSetRow::currentDrive(const DuplicateCopy& copy) const {
    const auto& drives = model_.drives();
    const auto found = std::find_if(drives.begin(), drives.end(), [&](const Drive& d) { return d.id == copy.file.driveId; });
    return found != drives.end() ? *found : copy.drive;
}

void DuplicateSetRow::setExpanded(bool expanded) {
    // An unchanged state returns before emitting, so expandedChanged fires only on a real change.
    if (expanded == expanded_) return;
    expanded_ = expanded;
    details_->setVisible(expanded_);
    if (auto* disclosure = label_->findChild<QLabel*>(QStringLiteral("disclosure"))) {
        disclosure->setText(expanded_ ? QStringLiteral("▾") : QStringLiteral("▸"));
    }
    Q_EMIT expandedChanged(expanded_);
}

void DuplicateSetRow::mousePressEvent(QMouseEvent* event) {
    // Only a left press inside the header strip toggles; label_ is a direct child, so its geometry
    // and the event position are in the same coordinates. Other presses go to QWidget's default
    // handling.
    if (event->button() == Qt::LeftButton && label_->geometry().contains(event->position().toPoint())) {
        setExpanded(!expanded_);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void DuplicateSetRow::toggleReview() {
    try {
        // A failed write is swallowed, and the callback still runs either way.
        model_.catalog().setDuplicateReviewed(set_, !set_.reviewed);
    } catch (const std::exception&) {
        // The reload shows the set as it still is.
    }
    if (onChange_) onChange_();
}

} // namespace pebblenook::app
