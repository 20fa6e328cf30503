#pragma once

#include <optional>
#include <string>

namespace pebblenook {

// The drive values `Catalog::updateDrive` changes; a value left empty is kept as it is.
struct DriveChanges {
    std::optional<std::string> name = std::nullopt;
    std::optional<std::string> color = std::nullopt;
    std::optional<bool> ocr = std::nullopt;
    std::optional<bool> tags = std::nullopt;
    std::optional<bool> paused = std::nullopt;
};

} // namespace pebblenook
