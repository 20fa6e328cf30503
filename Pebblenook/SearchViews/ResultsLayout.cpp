/*
 * Maps each ResultsLayout to its stored text and back through one table.
 */
#include "Pebblenook/SearchViews/ResultsLayout.hpp"

#include <array>

namespace pebblenook::app {

namespace {
// Indexed by the enum's value, so this order must stay automatic, list, grid.
constexpr std::array<std::string_view, 3> names{"auto", "list", "grid"};
}

std::string_view rawValue(ResultsLayout layout) { return names[static_cast<std::size_t>(layout)]; }

std::optional<ResultsLayout> resultsLayoutFromRaw(std::string_view text) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == text) return static_cast<ResultsLayout>(i);
    }
    return std::nullopt;
}

} // namespace pebblenook::app
