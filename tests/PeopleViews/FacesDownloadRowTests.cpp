/*
 * Tests the row that shows the face-model download. setProgress takes an optional fraction and
 * shows it as a whole percentage in the caption and on a bar that runs to 1000. setDetail replaces
 * the caption until it is cleared, and Stop only emits stopRequested.
 */
#include "Pebblenook/PeopleViews/FacesDownloadRow.hpp"

#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace pebblenook::app {
namespace {

TEST(FacesDownloadRow, ShowsTheWholePercentageAndTheBar) {
    FacesDownloadRow row;
    row.show();
    struct Case {
        std::optional<double> fraction;
        const char* caption;
        int bar;
    };
    // No fraction reads as 0. Percentages are cut down, not rounded: 0.257 gives 25% and bar 257,
    // and 0.999 gives 99%, so only 1.0 shows 100%.
    const Case cases[] = {
        {std::nullopt, "Downloading the face models\u2026 0%", 0},
        {0.257, "Downloading the face models\u2026 25%", 257},
        {0.999, "Downloading the face models\u2026 99%", 999},
        {1.0, "Downloading the face models\u2026 100%", 1000},
    };
    for (const Case& c : cases) {
        row.setProgress(c.fraction);
        EXPECT_EQ(row.caption(), QString::fromUtf8(c.caption));
        EXPECT_EQ(row.barValue(), c.bar);
    }
    // The bar is checked after show, so its laid-out width must stay within barMaxWidth.
    EXPECT_LE(row.findChild<QProgressBar*>()->width(), FacesDownloadRow::barMaxWidth);
}

TEST(FacesDownloadRow, ADetailLineTakesThePercentagesPlace) {
    FacesDownloadRow row;
    row.setProgress(0.4);
    row.setDetail(QStringLiteral("48 MB of 120 MB, about a minute left"));
    EXPECT_EQ(row.caption(), QStringLiteral("48 MB of 120 MB, about a minute left"));
    EXPECT_EQ(row.barValue(), 400);

    // Clearing the detail brings back the percentage of the last progress, 40% from 0.4.
    row.setDetail(std::nullopt);
    EXPECT_EQ(row.caption(), QStringLiteral("Downloading the face models\u2026 40%"));
}

TEST(FacesDownloadRow, StopAsksForTheDownloadToEnd) {
    FacesDownloadRow row;
    row.setProgress(0.5);
    row.show();
    // The button is found by its object name "stop".
    auto* stop = row.findChild<QPushButton*>(QStringLiteral("stop"));
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->text(), QStringLiteral("Stop"));
    EXPECT_EQ(stop->toolTip(),
              QStringLiteral("Stop the download. It carries on from here next time you turn Find people on."));

    QSignalSpy stopped(&row, &FacesDownloadRow::stopRequested);
    QTest::mouseClick(stop, Qt::LeftButton);
    EXPECT_EQ(stopped.count(), 1);
    // Stopping changes nothing on the row itself: the download's end does.
    EXPECT_EQ(row.barValue(), 500);
}

} // namespace
} // namespace pebblenook::app
