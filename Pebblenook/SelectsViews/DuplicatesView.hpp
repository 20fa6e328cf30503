#pragma once

#include <QWidget>

namespace pebblenook::app {

class AppModel;

// The duplicates page of the library window.
class DuplicatesView : public QWidget {
    Q_OBJECT
public:
    explicit DuplicatesView(AppModel& model, QWidget* parent = nullptr);

private:
    AppModel& model_;
};

} // namespace pebblenook::app
