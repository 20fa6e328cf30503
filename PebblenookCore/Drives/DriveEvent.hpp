#pragma once

#include "PebblenookCore/Catalog/Date.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pebblenook {

class Row;

// One entry of a drive's history: a row of drive_events, without its own id and drive.
struct DriveEvent {
    static constexpr std::string_view mount = "mount";
    static constexpr std::string_view scan = "scan";

    Date at{};
    std::string kind;  // mount or scan
    std::int64_t usedBytes = 0;
    std::int64_t totalBytes = 0;
    // Scan events only: the drive's file count after the walk and what the walk did.
    std::optional<std::int64_t> files;
    std::optional<std::int64_t> added;
    std::optional<std::int64_t> changed;
    std::optional<std::int64_t> removed;
    std::optional<std::int64_t> errors;

    DriveEvent() = default;
    // Decodes a drive_events row by column name; fails with DecodingError on a missing column.
    explicit DriveEvent(const Row& row);

    bool operator==(const DriveEvent&) const = default;
};

} // namespace pebblenook

template <>
struct std::hash<pebblenook::DriveEvent> {
    std::size_t operator()(const pebblenook::DriveEvent& event) const noexcept;
};
