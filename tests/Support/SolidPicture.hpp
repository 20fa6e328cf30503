#pragma once

#include "PebblenookCore/Platform/Picture.hpp"

#include <cstdint>

namespace pebblenook::test {

// A picture of one colour.
inline platform::Picture solidPicture(int width, int height, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    platform::Picture picture{width, height, {}};
    picture.rgb.reserve(std::size_t(width) * std::size_t(height) * 3);
    for (int i = 0; i < width * height; ++i) picture.rgb.insert(picture.rgb.end(), {red, green, blue});
    return picture;
}

} // namespace pebblenook::test
