#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pebblenook {

// The parts one after the other with `separator` between them.
inline std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

} // namespace pebblenook
