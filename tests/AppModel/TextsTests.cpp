/*
 * Tests the texts the app model shows: byte counts in decimal units, download progress words with
 * speed and time left, drive colours by name and the export title. EnglishNumbers sets an English
 * (United States) default locale for each test and restores the previous one afterwards, so the
 * expected strings don't depend on the machine. secondsLeft and timeLeft build a download from a
 * number of seconds and cut out the last part of its words.
 */
#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/AppModel/ByteCountText.hpp"
#include "Pebblenook/AppModel/DriveColor.hpp"

#include <QDate>
#include <QLocale>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace pebblenook::test {
namespace {

using app::AppModel;
using app::ByteCountText;

// Numbers as an English reader sees them, whatever the machine's locale.
class EnglishNumbers : public ::testing::Test {
protected:
    // Captures the default locale when the fixture is constructed, before SetUp replaces it.
    QLocale previous;
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(previous); }
};

using ByteCounts = EnglishNumbers;
using DownloadWords = EnglishNumbers;

// Units step by 1000. For example, 999,999 rounds up to "1 MB", 190,085,487 shows one decimal as
// "190.1 MB" and 2,250,000,000 shows two as "2.25 GB".
TEST_F(ByteCounts, UseDecimalUnitsWithTheirOwnPrecision) {
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {885'098, "885 KB"},
        {999'999, "1 MB"},
        {1'500'000, "1.5 MB"},
        {12'000'000, "12 MB"},
        {190'085'487, "190.1 MB"},
        {2'250'000'000, "2.25 GB"},
        {4'000'000'000'000, "4 TB"},
    };
    for (const auto& c : cases) EXPECT_EQ(ByteCountText::file(c.bytes).toStdString(), c.text) << c.bytes;
}

// Nothing done, seconds × 1,000,000 bytes in total and 1,000,000 bytes a second, so the bytes left
// take exactly `seconds`.
DownloadDetail secondsLeft(double seconds) {
    // 1 MB a second; what is left takes `seconds`.
    return {0, std::int64_t(seconds * 1'000'000), 1'000'000};
}

std::string timeLeft(const DownloadDetail& detail) {
    const std::string words = AppModel::downloadWords(detail).toStdString();
    // Keeps only the text after the last " · ", which is the time left.
    return words.substr(words.rfind(" · ") + std::string(" · ").size());
}

TEST_F(DownloadWords, ShowBytesSpeedAndTimeLeft) {
    // 138 MB left at 2 MB a second is 69 seconds, which rounds up to "about 2 minutes".
    EXPECT_EQ(AppModel::downloadWords({12'000'000, 150'000'000, 2'000'000}).toStdString(),
              "12 MB of 150 MB · 2 MB a second · about 2 minutes left");
}

TEST_F(DownloadWords, ASlowOrUnknownSpeedShowsOnlyTheCounts) {
    // A speed of at most 1 byte a second, NaN or infinity drops both the speed and the time left.
    for (const double speed : {1.0, 0.5, 0.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(AppModel::downloadWords({12'000'000, 150'000'000, speed}).toStdString(), "12 MB of 150 MB") << speed;
    }
}

// Under 50 seconds reads "less than a minute", and from 50 the minutes round up: 61 seconds gives
// 2. Past 89 minutes the hours round: 89½ minutes gives 1 hour, and 2 h 40 gives 3 hours.
TEST_F(DownloadWords, TimeLeftRoundsUpToMinutesAndTurnsToHoursPast89) {
    const struct {
        double seconds;
        const char* words;
    } cases[] = {
        {40, "less than a minute left"},
        {49.9, "less than a minute left"},
        {50, "about 1 minute left"},
        {60, "about 1 minute left"},
        {61, "about 2 minutes left"},
        {89 * 60, "about 89 minutes left"},
        {89 * 60 + 30, "about 1 hour left"},
        {2 * 3600 + 40 * 60, "about 3 hours left"},
        {2.5 * 3600, "about 3 hours left"},
    };
    for (const auto& c : cases) EXPECT_EQ(timeLeft(secondsLeft(c.seconds)), c.words) << c.seconds;
}

TEST(DriveColors, OnlyTheExactNamesHaveTheirOwnColour) {
    const QColor blue = app::viewColor("blue");
    std::set<QRgb> distinct;
    // Every name in Drive::colors must map to its own distinct colour.
    for (const std::string_view name : Drive::colors) distinct.insert(app::viewColor(name).rgb());
    EXPECT_EQ(distinct.size(), Drive::colors.size());
    // Any other name, even one that differs only by case or a space, falls back to blue.
    for (const char* other : {"Green", "", "navy", " red"}) EXPECT_EQ(app::viewColor(other), blue) << other;
    Drive drive;
    drive.color = "teal";
    // The Drive overload uses the drive's color field.
    EXPECT_EQ(app::viewColor(drive), app::viewColor("teal"));
}

TEST(ExportTitle, NamesTheSelectsAndToday) {
    const QString title = AppModel::exportTitle();
    EXPECT_TRUE(title.startsWith("Pebblenook Selects ")) << title.toStdString();
    // The year may appear with four digits or with two.
    EXPECT_TRUE(title.contains(QString::number(QDate::currentDate().year())) ||
                title.contains(QString::number(QDate::currentDate().year() % 100)))
        << title.toStdString();
}

} // namespace
} // namespace pebblenook::test
