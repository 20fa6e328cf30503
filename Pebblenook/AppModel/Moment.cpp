/*
 * Builds a moment's id from its kind and its time.
 */
#include "Pebblenook/AppModel/Moment.hpp"

#include <charconv>
#include <string>

namespace pebblenook::app {

QString Moment::id() const {
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, t).ptr;
    std::string number(digits, end);
    // A whole number from to_chars gets ".0", so 3 becomes "scene-3.0". Exponent, inf and nan
    // forms contain e or n and are left as they are.
    if (number.find_first_of(".en") == std::string::npos) number += ".0";
    return QString::fromLatin1(kind == Kind::said ? "said-" : "scene-") + QString::fromStdString(number);
}

} // namespace pebblenook::app
