/*
 * Builds the widget for one select: a kind icon, the file name with its drive chip, a line of
 * source timecodes and length, an editable note, and open and remove buttons. The row keeps its
 * own copy of the select and sends every action through the app model by the select's ids. The
 * note is stored only on Return. draft and restore let the list carry unstored typing, cursor and
 * focus from a row to the one built in its place, and showStoredNote throws that typing away.
 */
#include "Pebblenook/SelectsViews/SelectRow.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/SearchViews/DriveChip.hpp"
#include "Pebblenook/SearchViews/DurationText.hpp"
#include "Pebblenook/SearchViews/ViewStyle.hpp"
#include "PebblenookCore/Media/Timecode.hpp"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pebblenook::app {

namespace {

void secondaryStyle(QWidget* widget) { ViewStyle::makeSecondary(*widget); }

// Presses on the row's texts reach the list beneath, so a row is dragged by them.
void passPresses(QWidget* widget) { widget->setAttribute(Qt::WA_TransparentForMouseEvents); }

} // namespace

QString SelectRow::tc(double seconds, const ClipMedia& media) {
    // Tested below as !(frame > 0) so that a NaN frame duration also gets the placeholder.
    const double frame = media.frameDuration();
    // Facts the clip probe never stores: no timecode can be told.
    if (!(frame > 0) || !std::isfinite(seconds)) return QStringLiteral("--:--:--:--");
    // Rounds to the nearest frame and adds the clip's start: at 0.04 s a frame, 2 s is 50 frames,
    // and a start of 90000 frames makes 90050.
    const auto frames = std::llround(seconds / frame) + media.tcStartFrames;
    // A timebase below 1 is raised to 1 so the formatter is never given zero.
    return QString::fromStdString(Timecode::string(frames, std::max(media.tcBase(), 1), media.dropFrame));
}

QString SelectRow::timesLine(const Select& select) {
    return tc(select.tIn, select.media) + QStringLiteral(" – ") + tc(select.tOut, select.media) + QStringLiteral("  ·  ") +
           fmtDuration(select.duration());
}

SelectRow::SelectRow(AppModel& model, const Select& select, QWidget* parent)
    : QWidget(parent), model_(model), select_(select) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, verticalMargin, 0, verticalMargin);
    layout->setSpacing(spacing);

    auto* kind = new QLabel(this);
    const QIcon icon = QIcon::fromTheme(select.media.hasVideo ? QStringLiteral("video-x-generic") : QStringLiteral("audio-x-generic"));
    // The icon is one and a half text lines tall: a 16-pixel line gives a 24-pixel icon.
    const int side = fontMetrics().height() * 3 / 2;
    kind->setPixmap(icon.pixmap(side, side));
    kind->setFixedWidth(kindWidth);
    kind->setAlignment(Qt::AlignCenter);
    kind->setObjectName(select.media.hasVideo ? QStringLiteral("film") : QStringLiteral("waveform"));
    secondaryStyle(kind);
    passPresses(kind);
    layout->addWidget(kind, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(lineSpacing);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(8);
    auto* name = new QLabel(this);
    // Plain text, so that a file name is shown as written and never read as rich text.
    name->setTextFormat(Qt::PlainText);
    name->setText(QString::fromStdString(select.fileName));
    name->setObjectName(QStringLiteral("name"));
    passPresses(name);
    nameLine->addWidget(name);
    const auto& drives = model.drives();
    // A select whose drive is no longer catalogued gets no chip.
    const auto drive = std::find_if(drives.begin(), drives.end(), [&](const Drive& d) { return d.id == select.driveId; });
    if (drive != drives.end()) {
        auto* chip = new DriveChip(*drive, true, this);
        passPresses(chip);
        nameLine->addWidget(chip);
    }
    nameLine->addStretch();
    column->addLayout(nameLine);

    auto* times = new QLabel(timesLine(select), this);
    times->setObjectName(QStringLiteral("times"));
    QFont timesFont = ViewStyle::captionFont(font());
    // Keeps the caption size but uses the system's fixed-width family, so timecode digits line up
    // from row to row.
    timesFont.setFamilies(QFontDatabase::systemFont(QFontDatabase::FixedFont).families());
    times->setFont(timesFont);
    secondaryStyle(times);
    passPresses(times);
    column->addWidget(times);

    // The note is the one part left taking presses, so it can be clicked and typed in.
    note_ = new QLineEdit(QString::fromStdString(select.note), this);
    note_->setPlaceholderText(QStringLiteral("Add a note"));
    note_->setFrame(false);
    note_->setFont(ViewStyle::captionFont(font()));
    column->addWidget(note_);
    layout->addLayout(column, 1);

    auto* open = new QToolButton(this);
    open->setIcon(QIcon::fromTheme(QStringLiteral("media-playback-start")));
    open->setToolTip(QStringLiteral("Open the clip"));
    open->setAutoRaise(true);
    open->setObjectName(QStringLiteral("open"));
    layout->addWidget(open, 0, Qt::AlignVCenter);

    auto* remove = new QToolButton(this);
    remove->setIcon(QIcon::fromTheme(QStringLiteral("user-trash")));
    remove->setToolTip(QStringLiteral("Remove this select"));
    remove->setAutoRaise(true);
    remove->setObjectName(QStringLiteral("remove"));
    layout->addWidget(remove, 0, Qt::AlignVCenter);

    // Only Return stores the note; what is typed otherwise is kept while the row stays on screen.
    connect(note_, &QLineEdit::returnPressed, this, [this] { model_.setSelectNote(select_.id, note_->text()); });
    connect(open, &QToolButton::clicked, this, [this] { model_.windows().showMarker(select_.fileId, select_.tIn); });
    // The list's reset that follows releases this row later, not while its click runs.
    connect(remove, &QToolButton::clicked, this, [this] { model_.removeSelect(select_.id); });
}

// A focused note counts as a draft even when unchanged, so focus and cursor survive the row being
// made again.
std::optional<SelectRow::Draft> SelectRow::draft() const {
    const bool focused = note_->hasFocus();
    if (!focused && note_->text() == QString::fromStdString(select_.note)) return std::nullopt;
    return Draft{note_->text(), note_->cursorPosition(), focused};
}

void SelectRow::restore(const Draft& draft) {
    // Text first: setting it moves the cursor, so the cursor is placed after.
    note_->setText(draft.text);
    note_->setCursorPosition(draft.cursor);
    if (draft.focused) note_->setFocus(Qt::OtherFocusReason);
}

void SelectRow::showStoredNote() { note_->setText(QString::fromStdString(select_.note)); }

} // namespace pebblenook::app
