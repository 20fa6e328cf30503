#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pebblenook {

// Catalogue-wide counts for the camera and format menus; starts with four empty lists.
struct MediaFacets {
    struct Named {
        std::string name;
        std::int64_t count = 0;
        bool operator==(const Named&) const = default;
    };
    struct Bucket {
        std::int64_t bucket = 0;
        std::int64_t count = 0;
        bool operator==(const Bucket&) const = default;
    };

    std::vector<Named> cameras;
    std::vector<Named> resolutions;
    std::vector<Bucket> rates;
    std::vector<Named> codecs;

    bool isEmpty() const { return cameras.empty() && resolutions.empty() && rates.empty() && codecs.empty(); }
    bool operator==(const MediaFacets&) const = default;
};

} // namespace pebblenook
