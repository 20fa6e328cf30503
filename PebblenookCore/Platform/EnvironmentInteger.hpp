#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pebblenook::platform {

// The whole text as a decimal integer above 0: an optional "+" or "-", then
// digits only, within the 64-bit range. Blanks, words and empty texts give none.
std::optional<std::int64_t> positiveInteger(std::string_view text);

// positiveInteger() of an environment variable, read on every call; none when unset.
std::optional<std::int64_t> positiveIntegerFromEnvironment(const char* name);

} // namespace pebblenook::platform
