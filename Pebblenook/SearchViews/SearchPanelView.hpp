#pragma once

#include <QString>
#include <functional>
#include <optional>

#include <QWidget>

namespace pebblenook::app {

class AppModel;

// The quick-search panel's content: field, hits by drive, preview in step.
class SearchPanelView : public QWidget {
    Q_OBJECT
public:
    explicit SearchPanelView(AppModel& model, std::function<void()> onClose, std::optional<QString> initialQuery = std::nullopt, QWidget* parent = nullptr);

private:
    AppModel& model_;
};

} // namespace pebblenook::app
