#include "Pebblenook/LibraryView/ColorPickerRow.hpp"

#include "PebblenookCore/Catalog/Drive.hpp"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <set>
#include <string>

using pebblenook::Drive;
using pebblenook::app::ColorPickerRow;

namespace {

QRgb rgb(QColor color) { return color.rgb(); }

TEST(ColorPickerRow, KnownNamesHaveTheirOwnColourAndEveryOtherTextIsBlue) {
    std::set<QRgb> seen;
    for (const auto name : Drive::colors) seen.insert(rgb(ColorPickerRow::colorFor(name)));
    EXPECT_EQ(seen.size(), Drive::colors.size());
    const QRgb blue = rgb(ColorPickerRow::colorFor("blue"));
    for (const char* other : {"Blue", "Gray", "grey", "", " green", "green ", "navy"}) {
        EXPECT_EQ(rgb(ColorPickerRow::colorFor(other)), blue) << '"' << other << '"';
    }
    EXPECT_NE(rgb(ColorPickerRow::colorFor("gray")), blue);
}

// True when the swatch shows the ring: its top edge is darker than its fill.
bool ringed(ColorPickerRow& row, int index) {
    const QImage image = row.grab().toImage();
    const QRect swatch = row.swatchRect(index);
    const QColor edge = image.pixelColor(swatch.center().x(), swatch.top() + 1);
    const QColor fill = image.pixelColor(swatch.center());
    return edge.lightness() + 40 < fill.lightness();
}

TEST(ColorPickerRow, RingsOnlyTheSwatchOfTheSelectedName) {
    ColorPickerRow row(QStringLiteral("teal"));
    row.show();
    ASSERT_EQ(row.sizeHint(), QSize(9 * 14 + 8 * 4, 14));
    for (int i = 0; i < int(Drive::colors.size()); ++i) {
        EXPECT_EQ(ringed(row, i), Drive::colors[std::size_t(i)] == "teal") << i;
        EXPECT_EQ(row.swatchRect(i).size(), QSize(14, 14));
    }
    EXPECT_FALSE(row.toolTip().isEmpty());

    row.setSelected(QStringLiteral("Blue"));
    for (int i = 0; i < int(Drive::colors.size()); ++i) EXPECT_FALSE(ringed(row, i)) << i;
}

TEST(ColorPickerRow, ClickPicksTheSwatchNameAndTheRingWaitsForTheCaller) {
    ColorPickerRow row(QStringLiteral("green"));
    row.show();
    QSignalSpy picked(&row, &ColorPickerRow::picked);

    QTest::mouseClick(&row, Qt::LeftButton, {}, row.swatchRect(3).center());
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked.takeFirst().at(0).toString(), QStringLiteral("red"));
    EXPECT_EQ(row.selected(), QStringLiteral("green"));
    EXPECT_TRUE(ringed(row, 1));

    // The selected swatch picks again; the gap between swatches picks nothing.
    QTest::mouseClick(&row, Qt::LeftButton, {}, row.swatchRect(1).center());
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(row.swatchRect(2).left() - 2, 7));
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked.takeFirst().at(0).toString(), QStringLiteral("green"));

    row.setSelected(QStringLiteral("red"));
    EXPECT_TRUE(ringed(row, 3));
    EXPECT_FALSE(ringed(row, 1));
}

} // namespace
