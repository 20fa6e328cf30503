/*
 * Checks the placement helpers without any display: how WindowFiller fits a saved frame to the
 * screens that exist and turns frames into text and back, how the library window's title is built,
 * and where the search panel opens.
 */
#include "Pebblenook/PebblenookApp/PebblenookApp.hpp"
#include "Pebblenook/PebblenookApp/SearchPanel.hpp"
#include "Pebblenook/PebblenookApp/WindowFiller.hpp"

#include <gtest/gtest.h>

namespace pebblenook::test {
namespace {

using app::WindowFiller;

TEST(WindowFiller, SavedFramesAreFittedToTheScreensThereAre) {
    // minimum is the smallest size a frame may have, and left is the fallback screen passed to
    // every call.
    const QSize minimum(900, 560);
    const QRect left(0, 0, 1920, 1080);
    const QRect right(1920, 0, 1280, 800);
    // Worked cases: a lost screen centres 1000×700 on left at (1920−1000)/2=460, (1080−700)/2=190;
    // partly off, x 1700+1000 overruns 1920 so x becomes 920, and y becomes 1080−700=380; across
    // two, the frame overlaps left by 220×580 and right by 780×300, so it moves onto right at y
    // 800−700=100.
    const struct {
        const char* name;
        QRect saved;
        QList<QRect> screens;
        QRect expected;
    } cases[] = {
        {"on screen: kept", {100, 50, 1000, 700}, {left}, {100, 50, 1000, 700}},
        {"screen gone: centred on the fallback at the saved size", {4000, 100, 1000, 700}, {left}, {460, 190, 1000, 700}},
        {"too small: grown to the minimum", {100, 100, 300, 200}, {left}, {100, 100, 900, 560}},
        {"too large: shrunk to the screen", {-50, -50, 3000, 2000}, {left}, {0, 0, 1920, 1080}},
        {"partly off: pushed onto its screen", {1700, 500, 1000, 700}, {left}, {920, 380, 1000, 700}},
        {"across two: onto the one it overlaps most", {1700, 500, 1000, 700}, {left, right}, {1920, 100, 1000, 700}},
        {"mostly on the second screen", {2000, 100, 1000, 600}, {left, right}, {2000, 100, 1000, 600}},
        {"no screens: the fallback", {100, 100, 1000, 700}, {}, {460, 190, 1000, 700}},
        {"unparsable text: centred at the minimum", WindowFiller::parseFrame("garbage"), {left}, {510, 260, 900, 560}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WindowFiller::fitted(c.saved, minimum, c.screens, left), c.expected) << c.name;
    }
}

TEST(WindowFiller, FrameTextRoundTrips) {
    const QRect frame(-20, 35, 1200, 800);
    // The text form is "{{x, y}, {width, height}}", and negative positions are kept.
    EXPECT_EQ(WindowFiller::frameText(frame), "{{-20, 35}, {1200, 800}}");
    EXPECT_EQ(WindowFiller::parseFrame(WindowFiller::frameText(frame)), frame);
    // A fractional coordinate is truncated: 10.5 gives 10.
    EXPECT_EQ(WindowFiller::parseFrame("{{10.5, 20}, {300, 400}}"), QRect(10, 20, 300, 400));
    // Three numbers, or empty text, give a null rectangle, which fitted then centres at the
    // minimum size.
    EXPECT_TRUE(WindowFiller::parseFrame("{{1, 2}, {3}}").isNull());
    EXPECT_TRUE(WindowFiller::parseFrame("").isNull());
}

TEST(PebblenookApp, TheLibraryWindowsTitleLeadsWithItsSubtitle) {
    // An empty subtitle gives the bare name; otherwise the subtitle comes first, then an em dash
    // and the name.
    EXPECT_EQ(app::PebblenookApp::libraryTitle(""), "Pebblenook");
    EXPECT_EQ(app::PebblenookApp::libraryTitle("/Clips"), QString::fromUtf8("/Clips \u2014 Pebblenook"));
    EXPECT_EQ(app::PebblenookApp::libraryTitle("12 results"), QString::fromUtf8("12 results \u2014 Pebblenook"));
}

TEST(SearchPanel, OpensCentredAndLiftedByAnEighthOfTheScreen) {
    // x is centred: (1000−680)/2 = 160; the second screen's origin is added, giving 1920+300 =
    // 2220.
    EXPECT_EQ(app::SearchPanel::placement({0, 0, 1000, 1000}, {680, 460}), QPoint(160, 150));
    EXPECT_EQ(app::SearchPanel::placement({1920, 30, 1280, 770}, {680, 460}), QPoint(2220, 93));
}

} // namespace
} // namespace pebblenook::test
