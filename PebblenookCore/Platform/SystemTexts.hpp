#pragma once

#include <string_view>

namespace pebblenook::platform {

// Texts shown to the user that would otherwise name another operating system,
// in one place so that the core, the views and the tests share them.
struct SystemTexts {
    // The pause reason while the machine is critically hot.
    static constexpr std::string_view tooHot = "Computer is too hot";
};

} // namespace pebblenook::platform
