// The clip marker's marks, seeks and the select it adds.
#include "Pebblenook/SelectsViews/ClipMarkerView.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/SearchViews/ViewStyle.hpp"
#include "Pebblenook/SelectsViews/ClipMarkerText.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QMediaPlayer>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <utility>

namespace pebblenook::app {

namespace {

// Spaces and tabs go from both ends; line breaks stay.
QString trimSpacesAndTabs(const QString& text) {
    // Spaces and tabs are skipped from each end in turn. For " a b\t" the start stops at 1 and the
    // end at 4, giving "a b". A text of only blanks gives an empty string.
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && blank(text[start])) ++start;
    while (end > start && blank(text[end - 1])) --end;
    return text.mid(start, end - start);
}

// An unset mark shows the unset placeholder in the parent's text colour at 30% opacity, and a set
// one shows its timecode at full colour. The colour is read from the parent, not from the label,
// so repeated calls never fade an already faded colour further. The label must have a parent.
void setReadout(QLabel& label, const std::optional<double>& mark, const ClipMarkerView& view) {
    label.setText(mark ? view.tc(*mark) : ClipMarkerText::unset);
    QPalette palette = label.palette();
    QColor colour = label.parentWidget()->palette().color(QPalette::WindowText);
    if (!mark) colour.setAlphaF(0.3f);
    palette.setColor(QPalette::WindowText, colour);
    label.setPalette(palette);
}

} // namespace

// Both marks must be set, the out must lie at least minimumLength after the in, and the clip's
// facts must be read. An out before the in gives a negative length, so it fails too.
bool ClipMarkerView::canAdd() const {
    return tIn_ && tOut_ && *tOut_ - *tIn_ >= minimumLength && media_.has_value();
}

QString ClipMarkerView::tc(double seconds) const { return ClipMarkerText::timecode(seconds, media_); }

void ClipMarkerView::setIn() {
    if (!player_) return;
    tIn_ = now_;
    // Marking in at or after the out drops the out, so the two marks never stand in the wrong
    // order.
    if (tOut_ && *tOut_ <= now_) tOut_.reset();
    refreshMarks();
}

void ClipMarkerView::setOut() {
    if (!player_) return;
    tOut_ = now_;
    // Marking out at or before the in drops the in, for the same reason.
    if (tIn_ && *tIn_ >= now_) tIn_.reset();
    refreshMarks();
}

void ClipMarkerView::jumpTo(double t) {
    if (!player_) return;
    // A NaN or infinite time goes to 0, and a negative one is clamped to 0.
    double at = std::isfinite(t) ? std::max(0.0, t) : 0.0;
    // Past the end there is no picture to show nor a time to mark.
    if (media_ && media_->duration > 0) {
        const double frame = media_->frameDuration();
        // The last frame starts one frame before the end. For a 10 s clip at 25 fps the frame is
        // 0.04 s and last is 9.96, so jumpTo(12) lands at 9.96. Without a usable frame length, the
        // duration itself is the limit.
        const double last = std::isfinite(frame) && frame > 0 ? media_->duration - frame : media_->duration;
        at = std::min(at, std::max(0.0, last));
    }
    // The seek is only queued here; seekWhenReady sends it once the player can take it. The
    // playhead text and the slider move at once either way.
    pendingSeek_ = at;
    seekWhenReady();
    now_ = at;
    playhead_->setText(tc(now_));
    showPosition();
}

void ClipMarkerView::seekWhenReady() {
    if (!player_ || !pendingSeek_ || !player_->isSeekable()) return;
    // Before the media is loaded the seek stays pending. playerStatusChanged and the
    // seekableChanged signal call this again later.
    switch (player_->mediaStatus()) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::BufferedMedia:
    case QMediaPlayer::EndOfMedia:
        break;
    default:
        return;
    }
    // Taking the pending seek clears it, so each seek is sent once. resumePlaying_ is taken the
    // same way, so play restarts at most once after a reopen.
    const double at = *std::exchange(pendingSeek_, std::nullopt);
    // The player counts whole milliseconds: 9.96 s becomes 9960.
    player_->setPosition(qint64(std::llround(at * 1000.0)));
    if (std::exchange(resumePlaying_, false)) player_->play();
}

void ClipMarkerView::step(int frames) {
    if (!player_ || !media_) return;
    const double frame = media_->frameDuration();
    // Without a frame length there is no frame to step by, so the step does nothing.
    if (!std::isfinite(frame) || frame <= 0) return;
    player_->pause();
    // From the frame the playhead is on, so repeated steps do not drift.
    jumpTo((std::round(now_ / frame) + frames) * frame);
}

void ClipMarkerView::add() {
    // adding_ stops a second add from starting while one runs, for example Return in the note
    // together with the shortcut. refreshMarks disables the button in the meantime.
    if (!canAdd() || !file_ || adding_) return;
    adding_ = true;
    refreshMarks();
    const std::string note = trimSpacesAndTabs(note_->text()).toStdString();
    try {
        model_.catalog().addSelect(file_->id, *tIn_, *tOut_, note, *media_);
        model_.reloadSelects();
        model_.showToast(ClipMarkerText::added);
        note_->clear();
        tIn_.reset();
        tOut_.reset();
    } catch (const std::exception& error) {
        // The marks and the note stay, so the user can try again without marking anew.
        model_.showToast(ClipMarkerText::addFailed + QString::fromUtf8(error.what()));
    }
    // Cleared on both paths, so the button is enabled again after a failure as well as after a
    // success.
    adding_ = false;
    refreshMarks();
}

void ClipMarkerView::refreshMarks() {
    const bool playable = player_ != nullptr;
    markInButton_->setEnabled(playable);
    markOutButton_->setEnabled(playable);
    playButton_->setEnabled(playable);
    stepBack_->setEnabled(playable);
    stepForward_->setEnabled(playable);
    position_->setEnabled(playable);
    setReadout(*inReadout_, tIn_, *this);
    setReadout(*outReadout_, tOut_, *this);
    // The length shows only for a range in order; with a lone mark it is hidden.
    const bool ordered = tIn_ && tOut_ && *tIn_ < *tOut_;
    length_->setVisible(ordered);
    if (ordered) length_->setText(ClipMarkerText::length(*tOut_ - *tIn_));
    playhead_->setText(tc(now_));
    add_->setEnabled(canAdd() && !adding_);
}

} // namespace pebblenook::app
