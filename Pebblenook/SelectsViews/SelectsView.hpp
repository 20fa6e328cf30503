#pragma once

#include <QWidget>

namespace pebblenook::app {

class AppModel;

// The content of the Selects window.
class SelectsView : public QWidget {
    Q_OBJECT
public:
    explicit SelectsView(AppModel& model, QWidget* parent = nullptr);

private:
    AppModel& model_;
};

} // namespace pebblenook::app
