#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace pebblenook::app {

class QuickLookWindow;

// The one preview window (the space bar's large preview): holds the items the
// current view offers and the one shown.
class QuickLook {
public:
    static QuickLook& shared();

    // The candidates with a file become the items, in order; the selected one is
    // shown. Nothing selected, or a selection without a file: no items.
    template <class Id>
    void set(const std::vector<std::pair<Id, std::optional<std::filesystem::path>>>& candidates,
             const std::optional<Id>& selected);
    // Hides a shown preview; else shows the current item, or beeps without one.
    void toggle();
    bool isVisible() const;
    // Replaces the items; the index is held within them (0 without items). A
    // shown preview follows.
    void setItems(std::vector<std::filesystem::path> items, std::size_t index);

    const std::vector<std::filesystem::path>& items() const noexcept { return items_; }
    std::size_t index() const noexcept { return index_; }
    // The preview window; none before the first preview.
    QuickLookWindow* window() const noexcept { return window_.get(); }

private:
    QuickLook();
    ~QuickLook();

    std::vector<std::filesystem::path> items_;
    std::size_t index_ = 0;
    std::unique_ptr<QuickLookWindow> window_;
};

template <class Id>
void QuickLook::set(const std::vector<std::pair<Id, std::optional<std::filesystem::path>>>& candidates,
                    const std::optional<Id>& selected) {
    std::vector<std::filesystem::path> items;
    std::optional<std::size_t> index;
    for (const auto& [id, file] : candidates) {
        if (!file) {
            continue;
        }
        if (selected && id == *selected) index = items.size();
        items.push_back(*file);
    }
    if (!index) items.clear();
    setItems(std::move(items), index.value_or(0));
}

} // namespace pebblenook::app
