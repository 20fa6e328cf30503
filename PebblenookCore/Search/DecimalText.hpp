#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pebblenook {

// Numbers read from typed words: the whole word must be the number.
class DecimalText {
public:
    // An optional sign, then ASCII digits only; none on overflow.
    static std::optional<std::int64_t> integer(std::string_view text) {
        if (!dropPlus(text)) return std::nullopt;
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
        return value;
    }

    // A decimal number with an optional sign, fraction and exponent.
    static std::optional<double> number(std::string_view text) {
        if (!dropPlus(text)) return std::nullopt;
        double value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
        return value;
    }

private:
    // The reader takes a minus sign but no plus; one sign at most either way.
    static bool dropPlus(std::string_view& text) {
        if (text.starts_with('+')) {
            text.remove_prefix(1);
            if (text.starts_with('-')) return false;
        }
        return !text.empty() && !text.starts_with('+');
    }
};

} // namespace pebblenook
