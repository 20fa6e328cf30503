#pragma once

#include "PebblenookCore/Catalog/Drive.hpp"

#include <variant>

namespace pebblenook {

// The answer of matching a probed volume against the catalogue's drives.
struct DriveMatch {
    // The volume is this drive.
    struct Known {
        Drive drive;
    };
    // The volume may be this drive; the similarity is at least ambiguousThreshold, and reaches
    // knownThreshold only for a drive that does not hold the identifier the volume reports.
    struct Ambiguous {
        Drive candidate;
        double similarity = 0;
    };
    // No drive fits.
    struct Unknown {};

    static constexpr std::int64_t sizeTolerance = 999'999;
    static constexpr double knownThreshold = 0.7;
    static constexpr double ambiguousThreshold = 0.3;

    std::variant<Known, Ambiguous, Unknown> value = Unknown{};

    const Known* known() const { return std::get_if<Known>(&value); }
    const Ambiguous* ambiguous() const { return std::get_if<Ambiguous>(&value); }
    bool isUnknown() const { return std::holds_alternative<Unknown>(value); }
};

} // namespace pebblenook
