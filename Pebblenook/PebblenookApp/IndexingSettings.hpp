#pragma once

#include <QGroupBox>

#include <cstdint>

class QCheckBox;
class QComboBox;

namespace pebblenook::app {

class AppModel;

// The settings' Indexing section: the battery and quiet-hours rules of the
// background work, bound to the model, which stores them and hands them on.
class IndexingSettings : public QGroupBox {
    Q_OBJECT
public:
    // The battery levels offered, "Never" (0) first.
    static constexpr std::int64_t batteryChoices[] = {0, 20, 30, 50};

    explicit IndexingSettings(AppModel& model, QWidget* parent = nullptr);

    // The label of an hour of the day (0 to 23) the user's way: "10 PM" on a
    // 12-hour clock, "22" on a 24-hour one.
    static QString hour(int hour);

private:
    void refresh();

    AppModel& model_;
    QCheckBox* onBattery_;
    QComboBox* below_;
    QCheckBox* quiet_;
    QWidget* hoursRow_;
    QComboBox* from_;
    QComboBox* to_;
};

} // namespace pebblenook::app
