#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <string>

namespace pebblenook::test {

// What a page read within a CPU-time bound came to.
enum class BoundedReading { whole, nothing, part };

struct BoundSearch {
    std::optional<std::chrono::milliseconds> cut;  // the bound that cut the page short
    std::string tried;                              // each bound tried and what it came to
};

// Looks for a bound at which `read` cuts its page short, from `first` on: a page read whole
// asks for less, one cut before its first lines for more, each try halfway (by ratio)
// between the nearest bounds of either kind. The CPU time one page takes varies from one
// reading to the next on a busy machine by more than the span between the end of its
// layout and its last word, so no bound worked out beforehand cuts it short every time.
inline BoundSearch boundThatCutsShort(std::chrono::milliseconds first,
                                      const std::function<BoundedReading(std::chrono::milliseconds)>& read,
                                      int tries = 12) {
    BoundSearch search;
    double bound = double(first.count());
    std::optional<double> nothingAt, wholeAt;
    for (int i = 0; i < tries; ++i) {
        const std::chrono::milliseconds tried{std::max<long long>(1, std::llround(bound))};
        const auto came = read(tried);
        search.tried += std::to_string(tried.count()) + " ms: " +
                        (came == BoundedReading::whole ? "whole" : came == BoundedReading::nothing ? "nothing" : "part") +
                        "\n";
        if (came == BoundedReading::part) {
            search.cut = tried;
            return search;
        }
        // The latest reading wins over an earlier one it contradicts.
        if (came == BoundedReading::whole) {
            wholeAt = bound;
            if (nothingAt && *nothingAt >= bound) nothingAt.reset();
        } else {
            nothingAt = bound;
            if (wholeAt && *wholeAt <= bound) wholeAt.reset();
        }
        if (nothingAt && wholeAt) {
            bound = std::sqrt(*nothingAt * *wholeAt);
        } else {
            bound = came == BoundedReading::whole ? bound / 2 : bound * 2;
        }
    }
    return search;
}

} // namespace pebblenook::test
