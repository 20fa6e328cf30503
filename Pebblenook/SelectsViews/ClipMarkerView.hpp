#pragma once

#include <cstdint>
#include <optional>

#include <QWidget>

namespace pebblenook::app {

class AppModel;

// The content of a clip's Mark In and Out window.
class ClipMarkerView : public QWidget {
    Q_OBJECT
public:
    explicit ClipMarkerView(AppModel& model, std::int64_t fileId, std::optional<double> startAt, QWidget* parent = nullptr);

private:
    AppModel& model_;
};

} // namespace pebblenook::app
