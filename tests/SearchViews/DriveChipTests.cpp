/*
 * Qt widget tests for how a drive's state is shown: DriveChip and PluggedInMark must give the same
 * state word and status-dot colour for a folder, a remote share and a plain drive, whether mounted
 * or not. They also check the mark's tooltip, a chip built without status, the blue fallback for
 * colour names the picker does not know, and setDrive redrawing a chip. Child widgets are found by
 * object name, so renaming a child in the views breaks these lookups.
 */
#include "Pebblenook/LibraryView/ColorPickerRow.hpp"
#include "Pebblenook/SearchViews/ColorDot.hpp"
#include "Pebblenook/SearchViews/DriveChip.hpp"
#include "Pebblenook/SearchViews/PluggedInMark.hpp"
#include "Pebblenook/SearchViews/ViewStyle.hpp"

#include <QLabel>
#include <gtest/gtest.h>

#include <optional>
#include <string>

using pebblenook::Drive;
using pebblenook::app::ColorDot;
using pebblenook::app::ColorPickerRow;
using pebblenook::app::DriveChip;
using pebblenook::app::PluggedInMark;
using pebblenook::app::ViewStyle;

namespace {

// A folder path makes the drive a folder, a remote URL makes it a share, and neither makes it a
// plug-in drive, as the cases below show.
Drive drive(std::string name, bool mounted, std::optional<std::string> remote = std::nullopt,
            std::optional<std::string> folder = std::nullopt) {
    Drive d;
    d.id = 3;
    d.name = std::move(name);
    d.isMounted = mounted;
    d.remoteURL = std::move(remote);
    d.folderPath = std::move(folder);
    return d;
}

std::string labelText(const QWidget& widget, const char* name) {
    const auto* label = widget.findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text().toStdString() : "<none>";
}

TEST(DriveAvailability, ChipAndMarkReadTheSameStateWordAndColour) {
    const auto present = ViewStyle::presentColor();
    const struct {
        Drive drive;
        const char* word;
    } cases[] = {
        {drive("Home", true, std::nullopt, "/home/ann"), "on this computer"},
        // A folder that is not where it was has nothing to plug in.
        {drive("Home", false, std::nullopt, "/home/ann"), "missing"},
        {drive("Share", true, "smb://nas/share"), "connected"},
        {drive("Share", false, "smb://nas/share"), "not connected"},
        {drive("Card", true), "plugged in"},
        {drive("Card", false), "not plugged in"},
    };
    // The dot is the present colour exactly when the drive is mounted, for both widgets.
    for (const auto& c : cases) {
        DriveChip chip(c.drive, true);
        PluggedInMark mark(c.drive);
        EXPECT_EQ(labelText(chip, "stateWord"), c.word) << c.drive.name;
        EXPECT_EQ(labelText(mark, "stateWord"), c.word) << c.drive.name;
        const auto* chipDot = chip.findChild<ColorDot*>(QStringLiteral("statusDot"));
        const auto* markDot = mark.findChild<ColorDot*>(QStringLiteral("dot"));
        // Stops this test before a missing dot is dereferenced.
        ASSERT_TRUE(chipDot && markDot);
        EXPECT_EQ(chipDot->color() == present, c.drive.isMounted) << c.drive.name;
        EXPECT_EQ(markDot->color() == present, c.drive.isMounted) << c.drive.name;
    }
}

TEST(DriveAvailability, MarkTooltipSaysWhatCanBeDoneNow) {
    const struct {
        Drive drive;
        const char* tip;
    } cases[] = {
        {drive("Card", true), "Card is plugged in now. Open, preview or reveal the file."},
        {drive("Card", false),
         "Card is not plugged in. You can still find this file and see its preview. Plug in the drive to open it."},
        {drive("Share", false, "smb://nas/share"),
         "Share is not connected. You can still find this file and see its preview. Connect the drive to open it."},
    };
    // The tooltip names the drive and says what can be done now: plug in for a drive, connect for
    // a share.
    for (const auto& c : cases) EXPECT_EQ(PluggedInMark(c.drive).toolTip().toStdString(), c.tip);
}

TEST(DriveChipView, WithoutStatusShowsOnlyTheColourDotAndTheName) {
    DriveChip chip(drive("Card", true), false);
    // The chip must be shown, since isVisible stays false for children of a window that is not
    // shown.
    chip.show();
    EXPECT_EQ(labelText(chip, "name"), "Card");
    EXPECT_TRUE(chip.findChild<QLabel*>(QStringLiteral("name"))->isVisible());
    EXPECT_TRUE(chip.findChild<ColorDot*>(QStringLiteral("colorDot"))->isVisible());
    EXPECT_FALSE(chip.findChild<QLabel*>(QStringLiteral("stateWord"))->isVisible());
    EXPECT_FALSE(chip.findChild<ColorDot*>(QStringLiteral("statusDot"))->isVisible());
}

TEST(DriveChipView, UnknownColourNameIsDrawnBlueOnDotAndCapsule) {
    const QColor blue = ColorPickerRow::colorFor("blue");
    // A capitalised name, an unknown name and an empty name all fall back to the picker's blue.
    for (const char* name : {"Teal", "magenta", ""}) {
        Drive d = drive("Card", true);
        d.color = name;
        DriveChip chip(d, true);
        chip.show();
        EXPECT_EQ(chip.findChild<ColorDot*>(QStringLiteral("colorDot"))->color(), blue) << name;
        // The capsule's tint, right of the state word inside the 8-point inset.
        const QColor tint = chip.grab().toImage().pixelColor(chip.width() - 4, chip.height() / 2);
        // Only the order of the channels is checked, so any blue-leaning tint passes.
        EXPECT_GT(tint.blue(), tint.red()) << name;
    }
    Drive red = drive("Card", true);
    red.color = "red";
    // A known colour on a chip without status still tints the capsule, so the blue above is not
    // drawn for every colour.
    DriveChip chip(red, false);
    chip.show();
    const QColor tint = chip.grab().toImage().pixelColor(chip.width() - 4, chip.height() / 2);
    EXPECT_GT(tint.red(), tint.blue());
}

TEST(DriveChipView, NewDriveValueUpdatesTheChip) {
    DriveChip chip(drive("Card", false), true);
    Drive renamed = drive("Backup", true);
    renamed.color = "green";
    // The same chip takes the new name, state word and colour without being built again.
    chip.setDrive(renamed);
    EXPECT_EQ(labelText(chip, "name"), "Backup");
    EXPECT_EQ(labelText(chip, "stateWord"), "plugged in");
    EXPECT_EQ(chip.findChild<ColorDot*>(QStringLiteral("colorDot"))->color(), ColorPickerRow::colorFor("green"));
}

} // namespace
