/*
 * Tests the shared look helpers: secondary text whose colour follows a palette change, a symbol of
 * its own for each file kind, and layout symbols drawn in a colour that is asked for. Each test
 * builds widgets or icons directly and checks palette colours or rendered pixels.
 */
#include "Pebblenook/DevTools/Appearance.hpp"
#include "Pebblenook/SearchViews/ViewStyle.hpp"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <gtest/gtest.h>

#include <vector>

namespace pebblenook::app {
namespace {

// Text of lesser weight made while the window is light stays readable once it is dark.
TEST(ViewStyle, SecondaryTextFollowsASwitchToTheDarkPalette) {
    QWidget window;
    window.setPalette(Appearance::palette(false));
    auto* label = new QLabel(QStringLiteral("Last seen 2 days ago"), &window);
    auto* button = new QPushButton(QStringLiteral("Add Folder or Disk"), &window);
    // Marked secondary while the light palette is set; the checks after the switch show that the
    // colour follows the palette rather than keeping the one it had when marked.
    ViewStyle::makeSecondary(*label);
    // The button's ButtonText role is marked, not WindowText, so the role given is the one that
    // follows.
    ViewStyle::makeSecondary(*button, QPalette::ButtonText);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), ViewStyle::secondaryColor(window.palette()));

    const QPalette dark = Appearance::palette(true);
    window.setPalette(dark);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), ViewStyle::secondaryColor(dark));
    EXPECT_EQ(button->palette().color(QPalette::ButtonText), ViewStyle::secondaryColor(dark));
    // In the dark palette, secondary text must be lighter than the window behind it.
    EXPECT_GT(label->palette().color(QPalette::WindowText).lightness(), dark.color(QPalette::Window).lightness());
}

// Each kind has its own symbol, found through the Adwaita fallback where the
// platform names no icon theme (as here, offscreen).
TEST(ViewStyle, EachKindOfFileHasASymbolOfItsOwn) {
    std::vector<QImage> pictures;
    for (const FileKind kind : {FileKind::image, FileKind::video, FileKind::audio, FileKind::doc, FileKind::other}) {
        // Each symbol is rendered at 32 by 32 and compared pixel for pixel below, over all ten
        // pairs of the five kinds.
        pictures.push_back(ViewStyle::kindSymbol(kind).pixmap(32, 32).toImage());
        ASSERT_FALSE(pictures.back().isNull());
    }
    for (std::size_t a = 0; a < pictures.size(); ++a) {
        for (std::size_t b = a + 1; b < pictures.size(); ++b) EXPECT_NE(pictures[a], pictures[b]) << a << " and " << b;
    }
}

TEST(ViewStyle, LayoutSymbolsAreDrawnInTheColourAsked) {
    for (const bool grid : {true, false}) {
        const QImage symbol = ViewStyle::layoutSymbol(grid, Qt::red).pixmap(16, 16).toImage();
        int red = 0;
        for (int y = 0; y < symbol.height(); ++y) {
            for (int x = 0; x < symbol.width(); ++x) {
                const QColor pixel = symbol.pixelColor(x, y);
                // A pixel counts when it is nearly opaque and strongly red with little green:
                // alpha and red above 200, green below 50.
                if (pixel.alpha() > 200 && pixel.red() > 200 && pixel.green() < 50) ++red;
            }
        }
        // More than 20 such pixels out of the 256 of a 16 by 16 pixmap means the symbol is really
        // drawn in the colour asked.
        EXPECT_GT(red, 20) << grid;
    }
    // The grid and list symbols, drawn in the same colour, must differ.
    EXPECT_NE(ViewStyle::layoutSymbol(true, Qt::red).pixmap(16, 16).toImage(),
              ViewStyle::layoutSymbol(false, Qt::red).pixmap(16, 16).toImage());
}

} // namespace
} // namespace pebblenook::app
