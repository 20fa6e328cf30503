#pragma once

#include <QWidget>

namespace pebblenook::app {

class AppModel;

// The window of the tray icon: status, drives, pause and commands.
class MenuBarView : public QWidget {
    Q_OBJECT
public:
    explicit MenuBarView(AppModel& model, QWidget* parent = nullptr);

private:
    AppModel& model_;
};

} // namespace pebblenook::app
