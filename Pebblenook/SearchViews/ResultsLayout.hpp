#pragma once

#include <optional>
#include <string_view>

namespace pebblenook::app {

// How the search results are shown: as the results ask (`automatic`, stored as
// "auto"), always as a list, or always as a grid of thumbnails.
enum class ResultsLayout { automatic, list, grid };

// The stored text of a layout: "auto", "list" or "grid".
std::string_view rawValue(ResultsLayout layout);
// Matches the three texts exactly; any other text is none.
std::optional<ResultsLayout> resultsLayoutFromRaw(std::string_view text);

} // namespace pebblenook::app
