#pragma once

#include "PebblenookCore/Catalog/Drive.hpp"

#include <QColor>

#include <string_view>

namespace pebblenook::app {

// The colour a drive is drawn in, from the name stored with it. Names compare
// exactly (case matters); an unknown name, "blue" included, gives blue.
QColor viewColor(std::string_view colorName);
inline QColor viewColor(const Drive& drive) { return viewColor(drive.color); }

} // namespace pebblenook::app
