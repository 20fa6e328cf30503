/*
 * Builds the Updates group box: an automatic-checks box, a row naming this build's version beside
 * a check-now button, and a caption shown only when the build has no feed. Every action and every
 * piece of state goes through ShellActions::current(), and refresh re-reads that state after each
 * click on the switch and each time the box is shown, so the controls match what the shell has
 * stored.
 */
#include "Pebblenook/PebblenookApp/UpdatesSettings.hpp"

#include "Pebblenook/PebblenookApp/AppVersion.hpp"
#include "Pebblenook/PebblenookApp/SettingsStyle.hpp"
#include "Pebblenook/PebblenookApp/SettingsTexts.hpp"
#include "Pebblenook/PebblenookApp/ShellActions.hpp"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>

namespace pebblenook::app {

UpdatesSettings::UpdatesSettings(QWidget* parent)
    : QGroupBox(SettingsTexts::updates, parent), automatic_(new QCheckBox(SettingsTexts::checkAutomatically, this)) {
    setObjectName(QStringLiteral("updates"));
    auto* form = new QFormLayout(this);
    automatic_->setObjectName(QStringLiteral("automaticChecks"));
    form->addRow(automatic_);
    checkNow_ = new QPushButton(SettingsTexts::checkNow, this);
    checkNow_->setObjectName(QStringLiteral("checkNow"));
    form->addRow(SettingsTexts::version(QString::fromLatin1(kAppVersion)), checkNow_);
    noFeed_ = SettingsStyle::caption(SettingsTexts::noUpdateFeed, this);
    noFeed_->setObjectName(QStringLiteral("noFeed"));
    form->addRow(noFeed_);

    // QCheckBox::clicked fires only on user clicks, never on setChecked, so the refresh inside
    // this handler cannot trigger it again; that refresh shows what the shell actually kept.
    connect(automatic_, &QCheckBox::clicked, this, [this](bool on) {
        if (ShellActions* shell = ShellActions::current()) shell->setAutomaticUpdateChecks(on);
        refresh();
    });
    connect(checkNow_, &QPushButton::clicked, this, [] {
        if (ShellActions* shell = ShellActions::current()) shell->checkForUpdates();
    });
    refresh();
}

void UpdatesSettings::refresh() {
    const ShellActions* shell = ShellActions::current();
    const bool feed = shell->updateFeed();
    // The box shows ticked only when a feed exists and the user turned checks on; with no feed it
    // reads off whatever was stored.
    automatic_->setChecked(feed && shell->automaticUpdateChecks());
    automatic_->setEnabled(feed);
    checkNow_->setEnabled(feed);
    noFeed_->setVisible(!feed);
}

// Refreshing before the box appears picks up changes made elsewhere while it was hidden.
void UpdatesSettings::showEvent(QShowEvent* event) {
    refresh();
    QGroupBox::showEvent(event);
}

} // namespace pebblenook::app
