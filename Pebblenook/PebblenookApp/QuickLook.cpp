// Placeholder until the preview window is built; keeps its callers building.
#include "Pebblenook/PebblenookApp/QuickLook.hpp"

#include <QApplication>

namespace pebblenook::app {

QuickLook& QuickLook::shared() {
    static QuickLook instance;
    return instance;
}

void QuickLook::setItems(std::vector<std::filesystem::path> items, std::size_t index) {
    items_ = std::move(items);
    index_ = items_.empty() ? 0 : std::min(index, items_.size() - 1);
}

void QuickLook::toggle() {
    if (items_.empty()) QApplication::beep();
}

bool QuickLook::isVisible() const { return false; }

} // namespace pebblenook::app
