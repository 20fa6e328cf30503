/*
 * Indexing group box that binds two check boxes and three combo boxes to the model's battery and
 * quiet-hours settings. The user's choices go straight to the model's setters through the clicked
 * and activated signals. Each matching model change signal calls refresh(), which writes the
 * model's values back into the widgets with their signals blocked. The widgets therefore always
 * show what the model holds, never a value kept only on the screen.
 */
#include "Pebblenook/PebblenookApp/IndexingSettings.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/PebblenookApp/SettingsStyle.hpp"
#include "Pebblenook/PebblenookApp/SettingsTexts.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QSignalBlocker>
#include <QTime>

namespace pebblenook::app {

namespace {

QComboBox* hourPicker(QWidget* parent) {
    auto* picker = new QComboBox(parent);
    // Each item's data is the hour as a qint64, the same type select() searches for, so findData()
    // can match it.
    for (int hour = 0; hour < 24; ++hour) picker->addItem(IndexingSettings::hour(hour), QVariant::fromValue<qint64>(hour));
    return picker;
}

// Shows the option holding `value`; none is shown for a stored value not offered.
void select(QComboBox& picker, std::int64_t value) {
    // Blocks signals so that showing a model value emits nothing from the picker.
    const QSignalBlocker quiet(&picker);
    // findData() gives -1 for a value that is not offered, 40 among batteryChoices for example,
    // and index -1 leaves the picker blank.
    picker.setCurrentIndex(picker.findData(QVariant::fromValue<qint64>(value)));
}

} // namespace

IndexingSettings::IndexingSettings(AppModel& model, QWidget* parent)
    : QGroupBox(SettingsTexts::indexing, parent), model_(model),
      onBattery_(new QCheckBox(SettingsTexts::pauseOnBattery, this)), below_(new QComboBox(this)),
      quiet_(new QCheckBox(SettingsTexts::quietHours, this)), hoursRow_(new QWidget(this)),
      from_(hourPicker(hoursRow_)), to_(hourPicker(hoursRow_)) {
    setObjectName(QStringLiteral("indexing"));
    auto* form = new QFormLayout(this);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);

    onBattery_->setObjectName(QStringLiteral("pauseWhileOnBattery"));
    form->addRow(onBattery_);

    below_->setObjectName(QStringLiteral("pauseOnBatteryBelow"));
    for (const std::int64_t percent : batteryChoices) {
        // 0 is shown as the word for never, and any other level with a percent sign, 20 becoming
        // "20%".
        below_->addItem(percent == 0 ? SettingsTexts::never : QString::number(percent) + QLatin1Char('%'),
                        QVariant::fromValue<qint64>(percent));
    }
    form->addRow(SettingsTexts::pauseBelow, below_);

    quiet_->setObjectName(QStringLiteral("quietHours"));
    form->addRow(quiet_);

    auto* hours = new QHBoxLayout(hoursRow_);
    hours->setContentsMargins(0, 0, 0, 0);
    from_->setObjectName(QStringLiteral("quietStart"));
    to_->setObjectName(QStringLiteral("quietEnd"));
    hours->addWidget(new QLabel(SettingsTexts::from, hoursRow_));
    hours->addWidget(from_);
    hours->addSpacing(12);
    hours->addWidget(new QLabel(SettingsTexts::to, hoursRow_));
    hours->addWidget(to_);
    hours->addStretch(1);
    form->addRow(hoursRow_);
    form->addRow(SettingsStyle::caption(SettingsTexts::indexingNote, this));

    connect(onBattery_, &QCheckBox::clicked, &model_, &AppModel::setPauseWhileOnBattery);
    connect(quiet_, &QCheckBox::clicked, &model_, &AppModel::setQuietHoursEnabled);
    connect(below_, &QComboBox::activated, this,
            [this](int index) { model_.setPauseOnBatteryBelow(below_->itemData(index).toLongLong()); });
    connect(from_, &QComboBox::activated, this, [this](int index) { model_.setQuietStart(from_->itemData(index).toLongLong()); });
    connect(to_, &QComboBox::activated, this, [this](int index) { model_.setQuietEnd(to_->itemData(index).toLongLong()); });
    // All five model signals redraw the whole section with the same refresh().
    for (const auto signal : {&AppModel::pauseWhileOnBatteryChanged, &AppModel::pauseOnBatteryBelowChanged,
                              &AppModel::quietHoursEnabledChanged, &AppModel::quietStartChanged,
                              &AppModel::quietEndChanged}) {
        connect(&model_, signal, this, &IndexingSettings::refresh);
    }
    refresh();
}

QString IndexingSettings::hour(int hour) {
    // A default-constructed QLocale, so the labels follow the application's default locale.
    const QLocale locale;
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    // A 12-hour clock is recognised by an AP marker, in either case, in the locale's short time
    // format; hour 22 then gives "10 PM", and otherwise "22".
    const bool twelveHour = format.contains(QLatin1String("AP"), Qt::CaseInsensitive);
    return locale.toString(QTime(hour, 0), twelveHour ? QStringLiteral("h AP") : QStringLiteral("HH"));
}

void IndexingSettings::refresh() {
    onBattery_->setChecked(model_.pauseWhileOnBattery());
    select(*below_, model_.pauseOnBatteryBelow());
    quiet_->setChecked(model_.quietHoursEnabled());
    // Hidden rather than disabled while quiet hours are off; its pickers are still set below, so
    // they are right when it reappears.
    hoursRow_->setVisible(model_.quietHoursEnabled());
    select(*from_, model_.quietStart());
    select(*to_, model_.quietEnd());
}

} // namespace pebblenook::app
