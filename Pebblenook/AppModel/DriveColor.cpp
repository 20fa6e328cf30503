#include "Pebblenook/AppModel/DriveColor.hpp"

#include <array>
#include <utility>

namespace pebblenook::app {

namespace {

// Bright enough to read as labels on light and dark window backgrounds alike.
constexpr QRgb blue = 0x0A7CFF;
constexpr std::array<std::pair<std::string_view, QRgb>, 8> palette{{
    {"green", 0x30C452},
    {"orange", 0xFF9408},
    {"red", 0xFF3A30},
    {"purple", 0xAE55DC},
    {"pink", 0xFF2E58},
    {"yellow", 0xFFCB02},
    {"teal", 0x2FB1C6},
    {"gray", 0x8E8E93},
}};

} // namespace

QColor viewColor(std::string_view colorName) {
    for (const auto& [name, rgb] : palette) {
        if (name == colorName) return QColor::fromRgb(rgb);
    }
    return QColor::fromRgb(blue);
}

} // namespace pebblenook::app
