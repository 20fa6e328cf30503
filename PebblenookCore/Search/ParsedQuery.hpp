#pragma once

#include "PebblenookCore/Search/SearchFilters.hpp"

#include <string>
#include <vector>

namespace pebblenook {

// What the query grammar makes of a typed text.
struct ParsedQuery {
    // Plain words, lower-cased and stripped of punctuation at their ends, in typed order.
    std::vector<std::string> terms;
    // Texts that stood between double quotes, as typed, the last one first.
    std::vector<std::string> phrases;
    SearchFilters filters;
    // The text exactly as it was handed to the parser.
    std::string raw;
};

} // namespace pebblenook
