#pragma once

#include <functional>

#include <QWidget>

namespace pebblenook::app {

class AppModel;

// The first-run sheet's content.
class WelcomeView : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeView(AppModel& model, std::function<void()> onClose, QWidget* parent = nullptr);

private:
    AppModel& model_;
};

} // namespace pebblenook::app
