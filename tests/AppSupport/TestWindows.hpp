#pragma once

#include "Pebblenook/AppModel/AppWindows.hpp"
#include "Pebblenook/PebblenookApp/QuickLook.hpp"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace pebblenook::test {

// The application's windows as the view tests have them: previews go to the real
// preview window, and the clip and Selects windows asked for are written down.
class TestWindows final : public app::AppWindows {
public:
    std::vector<std::pair<std::int64_t, std::optional<double>>> markers;
    int selectsShown = 0;

    void showMarker(std::int64_t fileId, std::optional<double> at) override { markers.emplace_back(fileId, at); }
    void showSelects() override { ++selectsShown; }
    void setPreview(const std::vector<app::PreviewCandidate>& candidates, std::optional<std::int64_t> selected) override {
        app::QuickLook::shared().set(candidates, selected);
    }
    void togglePreview() override { app::QuickLook::shared().toggle(); }
    bool previewShown() const override { return app::QuickLook::shared().isVisible(); }
};

} // namespace pebblenook::test
