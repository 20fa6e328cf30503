#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pebblenook::app {

// How the application's settings rows read: the whole text or nothing.
struct SettingText {
    // An optional "+" or "-" and one or more decimal digits that fit in 64 bits;
    // anything else (spaces, a percent sign, the empty text) is none.
    static std::optional<std::int64_t> integer(std::string_view text);
    // True only for exactly "1".
    static bool flag(std::string_view text) { return text == "1"; }
    static const char* flagText(bool on) { return on ? "1" : "0"; }
};

} // namespace pebblenook::app
