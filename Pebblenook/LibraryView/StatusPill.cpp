/*
 * Keeps a one-line status widget in step with the model. Each of six model signals runs refresh,
 * which copies the model's values into a StatusPillTexts::Inputs, asks StatusPillTexts for the
 * state, text and tooltip, and fills a spinner, a symbol and a label. The full text stays in
 * text_, and only the label shows it shortened, so a font change can shorten it again from the
 * kept words. The spinner shows in the two busy states and the symbol in the other three.
 */
#include "Pebblenook/LibraryView/StatusPill.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/LibraryView/WorkSymbol.hpp"
#include "Pebblenook/SearchViews/ViewStyle.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

namespace pebblenook::app {

StatusPill::StatusPill(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), spinner_(new QProgressBar(this)), symbol_(new QLabel(this)),
      label_(new QLabel(this)) {
    setMaximumWidth(maximumWidth);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // Range 0..0 makes the bar run without an end: work whose length is unknown.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(24, 8);
    symbol_->setFixedSize(symbolSide, symbolSide);
    label_->setFont(ViewStyle::captionFont(font()));
    label_->setTextFormat(Qt::PlainText);
    row->addWidget(spinner_, 0, Qt::AlignVCenter);
    row->addWidget(symbol_, 0, Qt::AlignVCenter);
    row->addWidget(label_, 1, Qt::AlignVCenter);

    // Every change that can move the pill's state or words triggers a full refresh, which rebuilds
    // from the model rather than patching the old text.
    for (const auto signal : {&AppModel::progressChanged, &AppModel::schedulerStatusChanged,
                              &AppModel::workingDriveIdChanged, &AppModel::drivesChanged, &AppModel::workChanged,
                              &AppModel::readsTextChanged}) {
        connect(&model_, signal, this, &StatusPill::refresh);
    }
    // Run once here, because no signal has fired yet and the label would otherwise start empty.
    refresh();
}

QString StatusPill::help() const { return label_->toolTip(); }

void StatusPill::refresh() {
    using State = StatusPillTexts::State;
    // Inputs holds references into the model's containers, so it is used only within this call.
    const StatusPillTexts::Inputs in{model_.progress(), model_.schedulerStatus(), model_.workingDriveId(),
                                     model_.drives(), model_.work(), model_.readsText(), model_.speechEngine()};
    state_ = StatusPillTexts::state(in);
    QString help;
    switch (state_) {
    case State::reading: {
        const auto readers = StatusPillTexts::readers(in.progress);
        // The reading state guarantees at least one unfinished walk, so front() is safe; with
        // three walks, the first in map order is named and others is 2, giving "(+2 more)".
        text_ = StatusPillTexts::readingText(in, readers.front(), int(readers.size()) - 1);
        help = QString::fromUtf8(StatusPillTexts::readingHelp);
        break;
    }
    case State::working:
        // The working state is chosen only when asWorking() is non-null, so the dereference holds.
        text_ = StatusPillTexts::workingText(in, in.status.asWorking()->pass);
        help = StatusPillTexts::workingHelp(in);
        break;
    case State::paused:
        // With no help set here, paused leaves the tooltip empty, as up to date does.
        text_ = QString::fromStdString(in.status.asPaused()->reason);
        symbol_->setPixmap(WorkSymbol::pixmap(WorkSymbol::Shape::pause, symbolSide, WorkSymbol::orange(),
                                              devicePixelRatioF()));
        break;
    case State::held: {
        // Non-empty, since state() returned held only after held(in) gave a value.
        const auto held = StatusPillTexts::held(in);
        text_ = held->text;
        help = held->help;
        symbol_->setPixmap(WorkSymbol::pixmap(WorkSymbol::Shape::pause, symbolSide, WorkSymbol::orange(),
                                              devicePixelRatioF()));
        break;
    }
    case State::upToDate:
        text_ = QString::fromLatin1(StatusPillTexts::upToDate);
        symbol_->setPixmap(WorkSymbol::pixmap(WorkSymbol::Shape::checkOutlined, symbolSide,
                                              ViewStyle::presentColor(), devicePixelRatioF()));
        break;
    }
    // The spinner and the symbol take turns in one slot; the pixmap left from an earlier state is
    // simply hidden.
    const bool busy = state_ == State::reading || state_ == State::working;
    spinner_->setVisible(busy);
    symbol_->setVisible(!busy);
    label_->setToolTip(help);
    showText();
}

void StatusPill::showText() {
    // Shortened in the middle so both the drive's name and the figure stay in sight.
    const int room = maximumWidth - 6 - spinner_->width();
    label_->setText(label_->fontMetrics().elidedText(text_, Qt::ElideMiddle, room));
}

void StatusPill::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The caption font is derived from the widget's font, so it is rebuilt here, and the text is
    // shortened again because its metrics changed.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        label_->setFont(ViewStyle::captionFont(font()));
        showText();
    }
}

} // namespace pebblenook::app
