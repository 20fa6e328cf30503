/*
 * Builds the settings' General section: the launch-at-login checkbox, the shortcut recorder and
 * the Quick Look hint. The checkbox always shows what ShellActions reports, read again on every
 * show and after every click.
 */
#include "Pebblenook/PebblenookApp/GeneralSettings.hpp"

#include "Pebblenook/PebblenookApp/HotKeyRecorder.hpp"
#include "Pebblenook/PebblenookApp/SettingsTexts.hpp"
#include "Pebblenook/PebblenookApp/ShellActions.hpp"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>

namespace pebblenook::app {

GeneralSettings::GeneralSettings(AppModel& model, QWidget* parent)
    : QGroupBox(SettingsTexts::general, parent), launchAtLogin_(new QCheckBox(SettingsTexts::launchAtLogin, this)),
      recorder_(new HotKeyRecorder(model, this)) {
    setObjectName(QStringLiteral("general"));
    auto* form = new QFormLayout(this);
    launchAtLogin_->setObjectName(QStringLiteral("launchAtLogin"));
    form->addRow(launchAtLogin_);
    form->addRow(SettingsTexts::quickSearchShortcut, recorder_);
    form->addRow(SettingsTexts::quickLook, new QLabel(SettingsTexts::quickLookHint, this));

    // clicked fires only for the user's clicks, not for setChecked(), so refresh() does not loop
    // back into a change.
    connect(launchAtLogin_, &QCheckBox::clicked, this, [this](bool on) {
        if (ShellActions* shell = ShellActions::current()) shell->setLaunchAtLogin(on);
        // Read back: a registration that failed shows as off again.
        refresh();
    });
    refresh();
}

void GeneralSettings::refresh() {
    const ShellActions* shell = ShellActions::current();
    // Without a current ShellActions the box shows as off.
    launchAtLogin_->setChecked(shell && shell->launchAtLogin());
}

void GeneralSettings::showEvent(QShowEvent* event) {
    // Re-read on each show, so a change made outside the application since the last showing
    // appears.
    refresh();
    QGroupBox::showEvent(event);
}

} // namespace pebblenook::app
