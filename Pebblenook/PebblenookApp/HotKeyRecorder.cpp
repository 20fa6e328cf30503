/*
 * Widget that shows the current global shortcut and records a new one. A click calls start(),
 * which installs this object as an event filter on the whole application, so every key press
 * passes through eventFilter(). Each press is read by HotKeyCombination, and an accepted
 * combination is handed to ShellActions, after which stop() removes the filter. The widget never
 * writes the shortcut itself. It redraws from the model's label and message signals, so the button
 * shows what the shell finally registered or the clash it reported.
 */
#include "Pebblenook/PebblenookApp/HotKeyRecorder.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/AppModel/PlatformWords.hpp"
#include "Pebblenook/PebblenookApp/HotKeyCombination.hpp"
#include "Pebblenook/PebblenookApp/ShellActions.hpp"
#include "Pebblenook/PebblenookApp/SettingsStyle.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace pebblenook::app {

HotKeyRecorder::HotKeyRecorder(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), button_(new QPushButton(this)), reset_(new QPushButton(reset, this)),
      message_(SettingsStyle::errorLine(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addStretch(1);
    button_->setObjectName(QStringLiteral("shortcut"));
    button_->setToolTip(help);
    row->addWidget(button_);
    reset_->setObjectName(QStringLiteral("reset"));
    reset_->setToolTip(QStringLiteral("Go back to ") + QString::fromUtf8(PlatformWords::defaultHotKeyLabel));
    row->addWidget(reset_);
    column->addLayout(row);

    message_->setObjectName(QStringLiteral("message"));
    message_->setAlignment(Qt::AlignRight);
    column->addWidget(message_);

    // The same button arms and disarms, so a second click ends recording with nothing changed.
    connect(button_, &QPushButton::clicked, this, [this] { recording_ ? stop() : start(); });
    connect(reset_, &QPushButton::clicked, this, [] {
        if (ShellActions* shell = ShellActions::current()) shell->resetHotKey();
    });
    connect(&model_, &AppModel::hotKeyLabelChanged, this, &HotKeyRecorder::refresh);
    connect(&model_, &AppModel::hotKeyMessageChanged, this, &HotKeyRecorder::refresh);
    // Draws the current label once before any model signal arrives.
    refresh();
}

HotKeyRecorder::~HotKeyRecorder() {
    // Removes the application-wide filter only if start() installed it.
    if (recording_) qApp->removeEventFilter(this);
}

void HotKeyRecorder::start() {
    recording_ = true;
    qApp->installEventFilter(this);
    refresh();
}

void HotKeyRecorder::stop() {
    // The guard keeps stop() harmless when nothing is recording, as on every hide.
    if (recording_) qApp->removeEventFilter(this);
    recording_ = false;
    refresh();
}

// Hiding the settings ends a recording, so key presses in other windows are not swallowed
// afterwards.
void HotKeyRecorder::hideEvent(QHideEvent* event) {
    stop();
    QWidget::hideEvent(event);
}

bool HotKeyRecorder::eventFilter(QObject* watched, QEvent* event) {
    if (!recording_) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::ShortcutOverride) {
        // Claimed, so no menu shortcut fires; the key press itself comes next.
        event->accept();
        return true;
    }
    // Releases are swallowed too, so the rest of the application sees no half of the combination.
    if (event->type() == QEvent::KeyRelease) return true;
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);

    const auto* key = static_cast<QKeyEvent*>(event);
    const auto reading = HotKeyCombination::read(key->key(), key->modifiers(), key->nativeVirtualKey());
    switch (reading.verdict) {
    case HotKeyCombination::Verdict::cancel:
        stop();
        break;
    case HotKeyCombination::Verdict::pending:
        break;
    case HotKeyCombination::Verdict::refuse:
        QApplication::beep();
        break;
    case HotKeyCombination::Verdict::accept:
        // Without a shell the accepted combination is dropped, but recording still ends.
        if (ShellActions* shell = ShellActions::current()) {
            shell->setHotKey(reading.combination->keysym, reading.combination->modifiers, reading.combination->label);
        }
        stop();
        break;
    }
    // Every key press is consumed while recording, whatever the verdict, pending and refused ones
    // included.
    return true;
}

void HotKeyRecorder::refresh() {
    button_->setText(recording_ ? recordingTitle : model_.hotKeyLabel());
    // Compares labels, not codes, so Reset shows whenever the stored label differs from the
    // default label text.
    reset_->setVisible(model_.hotKeyLabel() != QString::fromUtf8(PlatformWords::defaultHotKeyLabel));
    SettingsStyle::showError(*message_, model_.hotKeyMessage());
}

} // namespace pebblenook::app
