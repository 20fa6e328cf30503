#pragma once

#include <QWidget>

namespace pebblenook::app {

class AppModel;

// The people overview page of the library window.
class PeoplePage : public QWidget {
    Q_OBJECT
public:
    explicit PeoplePage(AppModel& model, QWidget* parent = nullptr);

private:
    AppModel& model_;
};

} // namespace pebblenook::app
