#pragma once

#include "PebblenookCore/Catalog/Date.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace pebblenook {

// The camera and format facts of one photo or video; a fact is absent when
// nothing reliable was found, so a new record knows nothing.
struct MediaInfo {
    std::optional<std::string> make;
    std::optional<std::string> model;
    std::optional<std::string> lens;
    std::optional<std::string> codec;
    std::optional<std::string> profile;
    std::optional<double> fps;
    std::optional<int> bitDepth;
    std::optional<std::string> hdr;
    std::optional<std::string> log;
    std::optional<Date> shotAt;
    std::optional<int> iso;
    std::optional<double> focalMM;
    std::optional<int> audioChannels;
    std::optional<std::int64_t> bitRate;

    bool operator==(const MediaInfo&) const = default;
};

} // namespace pebblenook
