// Placeholder until the view is built; keeps its callers building.
#include "Pebblenook/SelectsViews/ClipMarkerView.hpp"

namespace pebblenook::app {

ClipMarkerView::ClipMarkerView(AppModel& model, std::int64_t fileId, std::optional<double> startAt, QWidget* parent) : QWidget(parent), model_(model) {
    (void)fileId;
    (void)startAt;
}

} // namespace pebblenook::app
