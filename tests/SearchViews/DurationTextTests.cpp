/*
 * Checks the text fmtDuration gives for a length in seconds: whole seconds rounded with halves
 * away from zero, minutes and seconds below an hour, an hours field from an hour up, and "--:--"
 * for lengths that are not finite or too large.
 */
#include "Pebblenook/SearchViews/DurationText.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using pebblenook::app::fmtDuration;

namespace {

// 3599.5 rounds up to 3600 and so gains the hours field; -0.4 rounds to zero and shows no minus
// sign, while -5.5 rounds away from zero to -6 and keeps it.
TEST(DurationText, RoundsHalvesAwayFromZeroAndAddsHoursFromOneHour) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "0:00"},          {5, "0:05"},         {59.4, "0:59"},      {59.5, "1:00"},
                 {61, "1:01"},         {600, "10:00"},      {3599.4, "59:59"},   {3599.5, "1:00:00"},
                 {3600, "1:00:00"},    {3661, "1:01:01"},   {90061, "25:01:01"}, {0.49, "0:00"},
                 {-0.4, "0:00"},       {-5.5, "-0:06"},     {-3661, "-1:01:01"}, {1e15, "277777777777:46:40"}};
    for (const auto& c : cases) EXPECT_EQ(fmtDuration(c.seconds).toStdString(), c.text) << c.seconds;
}

TEST(DurationText, LengthsThatAreNoNumberOrTooLargeReadAsUnknown) {
    const double cases[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), 9.3e18, -9.3e18,
                            std::numeric_limits<double>::max()};
    for (const double seconds : cases) EXPECT_EQ(fmtDuration(seconds).toStdString(), "--:--") << seconds;
}

} // namespace
