#pragma once

#include "Pebblenook/AppModel/PreviewCandidate.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace pebblenook::app {

// The application's windows as the views ask for them: a file's clip window, the
// Selects window and the preview window. The application object implements it and
// hands it to the model (AppModel::setWindows); views ask through the model and
// know nothing of the application, so they also work, and are tested, without one.
class AppWindows {
public:
    virtual ~AppWindows() = default;

    // Brings the clip window of the file forward, or opens one starting near `at`.
    virtual void showMarker(std::int64_t fileId, std::optional<double> at) = 0;
    // Opens (once) and brings forward the Selects window.
    virtual void showSelects() = 0;
    // What the preview window may show, in the view's order, and the one it shows.
    virtual void setPreview(const std::vector<PreviewCandidate>& candidates, std::optional<std::int64_t> selected) = 0;
    // Shows or hides the preview; without anything to show, a beep.
    virtual void togglePreview() = 0;
    virtual bool previewShown() const = 0;
};

} // namespace pebblenook::app
