#pragma once

#include <QWidget>

namespace pebblenook::app {

class AppModel;

// The settings window's content.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    explicit SettingsView(AppModel& model, QWidget* parent = nullptr);

private:
    AppModel& model_;
};

} // namespace pebblenook::app
