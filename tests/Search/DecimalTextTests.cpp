/*
 * Checks that DecimalText reads only plain ASCII decimal text. Integers may carry one leading sign
 * and leading zeros, and numbers also take a fraction or exponent. Anything else gives no value.
 */
#include "PebblenookCore/Search/DecimalText.hpp"

#include <gtest/gtest.h>

using namespace pebblenook;

namespace {

TEST(DecimalText, Integers) {
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"2024", 2024}, {"+2024", 2024}, {"-5", -5},          {"007", 7},           {"", std::nullopt},
        {"+", std::nullopt}, {"+-5", std::nullopt}, {"++5", std::nullopt}, {"5a", std::nullopt}, {" 5", std::nullopt},
        {"1.0", std::nullopt}, {"99999999999999999999", std::nullopt}, {"\u0662\u0660", std::nullopt},
    };
    // A leading space, a decimal point, non-ASCII digits and a 20-digit value past the 64-bit
    // range each give nullopt, never a partial or clipped value.
    for (const auto& [text, value] : cases) EXPECT_EQ(DecimalText::integer(text), value) << text;
}

TEST(DecimalText, Numbers) {
    const std::vector<std::pair<std::string, std::optional<double>>> cases = {
        {"35", 35.0}, {"24.5", 24.5}, {"+4", 4.0}, {"1e3", 1000.0}, {".5", 0.5},
        {"", std::nullopt}, {"+-4", std::nullopt}, {"4,5", std::nullopt}, {"0x10", std::nullopt},
    };
    // A comma as decimal mark and a hex prefix are rejected, though a bare leading point is
    // accepted.
    for (const auto& [text, value] : cases) EXPECT_EQ(DecimalText::number(text), value) << text;
}

} // namespace
