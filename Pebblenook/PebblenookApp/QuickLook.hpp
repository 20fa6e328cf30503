#pragma once

#include "Pebblenook/AppModel/PreviewCandidate.hpp"

#include <QRect>
#include <QSize>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace pebblenook::app {

class QuickLookWindow;

// The one preview window (the space bar's large preview): holds the items the
// current view offers and the one shown.
class QuickLook {
public:
    static QuickLook& shared();

    // The candidates with a file become the items, in order; the selected one is
    // shown. Nothing selected, or a selection without a file: no items.
    void set(const std::vector<PreviewCandidate>& candidates, std::optional<std::int64_t> selected);
    // Hides a shown preview; else shows the current item, or beeps without one.
    void toggle();
    bool isVisible() const;
    // Hides a shown preview (its window closes with the panel it previews for).
    void hide();
    // Replaces the items, titled by their names (by their file names when `names` is
    // short); the index is held within them (0 without items). A shown preview follows.
    void setItems(std::vector<std::filesystem::path> items, std::size_t index, std::vector<QString> names = {});

    const std::vector<std::filesystem::path>& items() const noexcept { return items_; }
    std::size_t index() const noexcept { return index_; }
    // The preview window; none before the first preview.
    QuickLookWindow* window() const noexcept { return window_.get(); }

    // Where a preview of `preferred` size goes beside a small window it must not hide
    // (the quick-search panel and its results): the largest stretch of the available
    // area left, right, above or below it, the size kept or shrunk to fit, never below
    // `smallest`; none when no side has room even for that. `keepClear` and the answer
    // are outer rectangles, the window manager's `frame` around the preview included.
    // A third of the full size still shows what a file is, and fits below the panel on
    // a 1280 x 800 screen.
    static constexpr QSize smallest{240, 180};
    static std::optional<QRect> beside(const QRect& available, const QRect& keepClear, const QSize& preferred,
                                       const QMargins& frame = {});

private:
    QuickLook();
    ~QuickLook();
    void showCurrent();
    // Where a preview opened from the library goes: where the library's preview was
    // left, else centred on the screen of `active` at the full size.
    void placeForLibrary(const QWidget* active);
    // Beside the quick-search panel, off its results, when a side of the screen has room.
    void placeBeside(const QWidget& panel);

    std::vector<std::filesystem::path> items_;
    std::vector<QString> names_;
    std::size_t index_ = 0;
    std::unique_ptr<QuickLookWindow> window_;
    // The window was last placed beside the quick-search panel.
    bool besidePanel_ = false;
    // Where the user left the preview the library opened: its outer top left and its size.
    std::optional<QRect> libraryPlace_;
};

} // namespace pebblenook::app
