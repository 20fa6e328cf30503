#pragma once

#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace pebblenook::app {

// One entry a view offers the preview window, in the view's order: the file's id,
// what to show (the file itself, or its stored preview; none: nothing can be
// shown) and the file's name, which titles the window whichever is shown.
struct PreviewCandidate {
    std::int64_t id = 0;
    std::optional<std::filesystem::path> file;
    QString name;

    bool operator==(const PreviewCandidate&) const = default;
};

} // namespace pebblenook::app
