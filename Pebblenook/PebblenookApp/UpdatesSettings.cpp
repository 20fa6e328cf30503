#include "Pebblenook/PebblenookApp/UpdatesSettings.hpp"

#include "Pebblenook/PebblenookApp/AppVersion.hpp"
#include "Pebblenook/PebblenookApp/SettingsTexts.hpp"
#include "Pebblenook/PebblenookApp/ShellActions.hpp"

#include <QCheckBox>
#include <QFormLayout>
#include <QPushButton>

namespace pebblenook::app {

UpdatesSettings::UpdatesSettings(QWidget* parent)
    : QGroupBox(SettingsTexts::updates, parent), automatic_(new QCheckBox(SettingsTexts::checkAutomatically, this)) {
    setObjectName(QStringLiteral("updates"));
    auto* form = new QFormLayout(this);
    automatic_->setObjectName(QStringLiteral("automaticChecks"));
    form->addRow(automatic_);
    auto* checkNow = new QPushButton(SettingsTexts::checkNow, this);
    checkNow->setObjectName(QStringLiteral("checkNow"));
    form->addRow(SettingsTexts::version(QString::fromLatin1(kAppVersion)), checkNow);

    connect(automatic_, &QCheckBox::clicked, this, [this](bool on) {
        if (ShellActions* shell = ShellActions::current()) shell->setAutomaticUpdateChecks(on);
        refresh();
    });
    connect(checkNow, &QPushButton::clicked, this, [] {
        if (ShellActions* shell = ShellActions::current()) shell->checkForUpdates();
    });
    refresh();
}

void UpdatesSettings::refresh() {
    // Without a shell there is no updater to ask; its default is on.
    const ShellActions* shell = ShellActions::current();
    automatic_->setChecked(!shell || shell->automaticUpdateChecks());
}

void UpdatesSettings::showEvent(QShowEvent* event) {
    refresh();
    QGroupBox::showEvent(event);
}

} // namespace pebblenook::app
