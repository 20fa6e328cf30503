/*
 * Tests positiveInteger, which accepts only a whole positive decimal with at most one leading plus
 * and any leading zeros, and positiveIntegerFromEnvironment, which reads the variable again on
 * each call.
 */
#include "PebblenookCore/Platform/EnvironmentInteger.hpp"
#include "Support/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

using namespace pebblenook::platform;

namespace {

TEST(EnvironmentInteger, AcceptsOnlyAWholePositiveDecimalInteger) {
    const struct {
        const char* text;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"12", 12},    {"+7", 7},  {"007", 7}, {"9223372036854775807", INT64_MAX},
        {"0", {}},     {"-3", {}}, {"-0", {}}, {" 8", {}},
        {"8 ", {}},    {"x", {}},  {"", {}},   {"+", {}},
        {"++3", {}},   {"+-3", {}}, {"3.0", {}}, {"9223372036854775808", {}},
    };
    // "9223372036854775808" is INT64_MAX + 1 and gives nothing. "0" and "-0" are not positive.
    for (const auto& c : cases) EXPECT_EQ(positiveInteger(c.text), c.value) << '"' << c.text << '"';
}

TEST(EnvironmentInteger, ReadsTheVariableOnEveryCall) {
    constexpr const char* name = "PEBBLENOOK_TEST_POSITIVE_INTEGER";
    {
        pebblenook::test::ScopedEnvironment unset(name, nullptr);
        EXPECT_EQ(positiveIntegerFromEnvironment(name), std::nullopt);
    }
    pebblenook::test::ScopedEnvironment set(name, "12");
    EXPECT_EQ(positiveIntegerFromEnvironment(name), 12);
    ::setenv(name, "x", 1);
    // The change made after the earlier read is seen, so no value is cached.
    EXPECT_EQ(positiveIntegerFromEnvironment(name), std::nullopt);
}

} // namespace
