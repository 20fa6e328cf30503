/*
 * Checks the sidebar's wording for drives: the availability text for each mix of mounted state,
 * folder path and remote URL, and the relative-time phrases for ages from ahead of now to years
 * ago. Each test fixes one "now" and runs a table of cases through a loop.
 */
#include "Pebblenook/LibraryView/SidebarTexts.hpp"

#include <gtest/gtest.h>

using namespace pebblenook;
using pebblenook::app::SidebarTexts;

namespace {

TEST(SidebarTexts, AvailabilityOfEachKindOfDrive) {
    const Date now = dateFromSeconds(1'700'000'000);
    struct Case {
        bool mounted;
        const char* folder;
        const char* remote;
        const char* words;
    };
    // A mounted drive with a folder path reads as local even when it also has a remote URL; any
    // unmounted drive falls back to when it was last seen.
    const Case cases[] = {
        {true, "/home/me/Music", nullptr, "on this computer"},
        {true, "/home/me/Music", "smb://nas/music", "on this computer"},
        {true, nullptr, "smb://nas/music", "connected"},
        {true, nullptr, nullptr, "plugged in"},
        {false, nullptr, "smb://nas/music", "last seen 2 hours ago"},
        {false, "/home/me/Music", nullptr, "last seen 2 hours ago"},
    };
    for (const Case& c : cases) {
        Drive drive;
        drive.isMounted = c.mounted;
        if (c.folder) drive.folderPath = c.folder;
        if (c.remote) drive.remoteURL = c.remote;
        // Set on every case, but only the unmounted rows show it.
        drive.lastSeen = now - std::chrono::hours(2);
        EXPECT_EQ(SidebarTexts::availability(drive, now), QString::fromLatin1(c.words)) << c.words;
    }
}

TEST(SidebarTexts, RelativeTimeInWholeWords) {
    const Date now = dateFromSeconds(1'700'000'000);
    using namespace std::chrono_literals;
    struct Case {
        std::chrono::duration<double> ago;
        const char* words;
    };
    // Lines fall at whole units: 23h still gives hours while 25h gives "yesterday", and a time
    // ahead of now (-5min) reads as "now".
    const Case cases[] = {
        {-5min, "now"},       {30s, "now"},           {60s, "1 minute ago"},    {59min, "59 minutes ago"},
        {1h, "1 hour ago"},   {23h, "23 hours ago"},  {25h, "yesterday"},       {72h, "3 days ago"},
        {8 * 24h, "last week"}, {15 * 24h, "2 weeks ago"}, {40 * 24h, "last month"}, {100 * 24h, "3 months ago"},
        {400 * 24h, "last year"}, {800 * 24h, "2 years ago"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SidebarTexts::relativeTime(now - c.ago, now), QString::fromLatin1(c.words)) << c.words;
    }
}

} // namespace
