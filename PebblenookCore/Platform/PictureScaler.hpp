#pragma once

#include "PebblenookCore/Platform/Picture.hpp"

#include <optional>

namespace pebblenook::platform {

// Resizes pictures in memory with an area-averaging filter, which keeps detail
// when a picture is made much smaller.
class PictureScaler {
public:
    // The picture at exactly width x height; none for an empty or malformed
    // picture or a size below 1.
    static std::optional<Picture> resized(const Picture& picture, int width, int height);

    PictureScaler() = delete;
};

} // namespace pebblenook::platform
