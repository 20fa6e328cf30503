#include "PebblenookCore/Platform/EnvironmentInteger.hpp"

#include <charconv>
#include <cstdlib>

namespace pebblenook::platform {

std::optional<std::int64_t> positiveInteger(std::string_view text) {
    // from_chars takes a "-" but not a "+", and stops at the first non-digit.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
    return value;
}

std::optional<std::int64_t> positiveIntegerFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return positiveInteger(value);
}

} // namespace pebblenook::platform
