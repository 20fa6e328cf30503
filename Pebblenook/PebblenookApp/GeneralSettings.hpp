#pragma once

#include <QGroupBox>

class QCheckBox;

namespace pebblenook::app {

class AppModel;
class HotKeyRecorder;

// The settings' General section: launch at login, the quick-search shortcut and
// the Quick Look hint.
class GeneralSettings : public QGroupBox {
    Q_OBJECT
public:
    explicit GeneralSettings(AppModel& model, QWidget* parent = nullptr);

    HotKeyRecorder* recorder() const noexcept { return recorder_; }
    // Shows launch at login as the system has it now; never cached.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCheckBox* launchAtLogin_;
    HotKeyRecorder* recorder_;
};

} // namespace pebblenook::app
