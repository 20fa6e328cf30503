/*
 * Tests the filter bar above search results: the lists in its date, drive, kind, camera, format
 * and person controls, what choosing an entry writes into its ResultFilter and emits as
 * filterEdited, and how setFilter shows a filter that no entry matches. Catalogue rows and media
 * facts are written straight to the model's pool, then refreshFacets or reloadPeople plus deliver
 * bring them to the bar. The later tests pin how the layout changes as the bar narrows. They also
 * check that controls keep their place and width across choices, and that a bar inside a
 * 1200-pixel library window stays on one row.
 */
#include "Pebblenook/LibraryView/LibraryView.hpp"
#include "Pebblenook/SearchViews/ResultFilterBar.hpp"
#include "PebblenookCore/Media/MediaInfo.hpp"
#include "SearchViews/ResultsFixture.hpp"
#include "Support/CatalogFixture.hpp"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QDate>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>

using pebblenook::app::ResultFilter;
using pebblenook::app::ResultFilterBar;
using namespace pebblenook;
using namespace pebblenook::test;

namespace {

// QComboBox marks separator items with "separator" in AccessibleDescriptionRole; they read as
// "---" so a whole list compares in one go.
QStringList items(const QComboBox& menu) {
    QStringList texts;
    for (int i = 0; i < menu.count(); ++i) {
        const bool separator = menu.itemData(i, Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator");
        texts << (separator ? QStringLiteral("---") : menu.itemText(i));
    }
    return texts;
}

// Each entry is its text, with "---" in front for a separator, whose text is a section heading,
// and " ✓" after a checked entry, as in "---Frame rate" or "R5 (3) ✓".
QStringList actions(const QToolButton& button) {
    QStringList texts;
    for (const QAction* action : button.menu()->actions()) {
        texts << (action->isSeparator() ? QStringLiteral("---") + action->text() : action->text()) +
                     (action->isChecked() ? QStringLiteral(" ✓") : QString());
    }
    return texts;
}

QAction* action(const QToolButton& button, const QString& text) {
    for (QAction* action : button.menu()->actions()) {
        if (action->text() == text) return action;
    }
    return nullptr;
}

class ResultFilterBarTest : public ResultsViewTest {
protected:
    // Video files with camera and format facts, as the media pass leaves them.
    void addClip(std::int64_t driveId, const std::string& name, const MediaInfo& info, int width = 0, int height = 0) {
        // Width and height default to 0, which gives the clip no resolution fact.
        const std::int64_t id = model->catalog().pool().write([&](Connection& db) {
            db.execute("INSERT INTO files (drive_id, path, name, ext, size, modified, created, kind, is_dir, width, "
                       "height) VALUES (?, ?, ?, 'mov', 1, 0, 0, 'video', 0, ?, ?)",
                       {driveId, name, name, width, height});
            return db.lastInsertRowId();
        });
        // storeMedia runs once the row exists, since it is given the stored file record.
        model->catalog().storeMedia(info, test::fileRow(model->catalog(), id));
    }
    void refreshFacets() {
        model->refreshFacets(true);
        // deliver lets the refreshed facts reach the bar before the test reads it.
        deliver();
    }
    // A MediaInfo holding only a camera model name and an optional frame rate.
    static MediaInfo camera(std::string name, std::optional<double> fps = std::nullopt) {
        MediaInfo info;
        info.model = std::move(name);
        info.fps = fps;
        return info;
    }
    QComboBox& combo(ResultFilterBar& bar, const char* name) { return *bar.findChild<QComboBox*>(QString::fromLatin1(name)); }
    QToolButton& button(ResultFilterBar& bar, const char* name) {
        return *bar.findChild<QToolButton*>(QString::fromLatin1(name));
    }
};

TEST_F(ResultFilterBarTest, DateMenuListsThePresetsThenSixteenYears) {
    ResultFilterBar bar(*model);
    // The list counts down from this year: sixteen years, from year to year - 15.
    const int year = QDate::currentDate().year();
    QStringList expected{"Any date", "Past week", "Past month", "Past year", "---"};
    for (int y = year; y > year - 16; --y) expected << QString::number(y);
    // The preset titles come from the filter's own texts.
    for (int i = 0; i < 4; ++i) expected[i] = ResultFilter::title(ResultFilterBar::dateChoices(year)[std::size_t(i)]);
    EXPECT_EQ(items(combo(bar, "dateMenu")), expected);
    EXPECT_EQ(combo(bar, "dateMenu").currentIndex(), 0);

    QSignalSpy edits(&bar, &ResultFilterBar::filterEdited);
    // Index 5 comes after the four presets and the separator.
    combo(bar, "dateMenu").activated(5);  // the current year
    ASSERT_EQ(edits.count(), 1);
    EXPECT_EQ(bar.filter().when, ResultFilter::When::year(year));

    // A choice the menu does not list shows no chosen item.
    ResultFilter ninety;
    ninety.when = ResultFilter::When::days(90);
    bar.setFilter(ninety);
    EXPECT_EQ(combo(bar, "dateMenu").currentIndex(), -1);
    // year - 16 is one past the oldest listed year.
    ninety.when = ResultFilter::When::year(year - 16);
    bar.setFilter(ninety);
    EXPECT_EQ(combo(bar, "dateMenu").currentIndex(), -1);
}

TEST_F(ResultFilterBarTest, DriveMenuHasASeparatorOnlyWithDrives) {
    ResultFilterBar bar(*model);
    // With no drives there is no separator and there are no drive names.
    EXPECT_EQ(items(combo(bar, "driveMenu")), (QStringList{"All drives", "Plugged in now"}));
    const std::int64_t disk = addDrive(stored("Disk", false));
    addDrive(stored("Card"));
    // Card is listed before Disk even though Disk was added first.
    EXPECT_EQ(items(combo(bar, "driveMenu")), (QStringList{"All drives", "Plugged in now", "---", "Card", "Disk"}));

    // Index 4 is Disk: two fixed entries, the separator, then Card.
    combo(bar, "driveMenu").activated(4);
    EXPECT_EQ(bar.filter().place, ResultFilter::Place::drive(disk));
    EXPECT_EQ(combo(bar, "driveMenu").currentIndex(), 4);
    combo(bar, "driveMenu").activated(1);
    EXPECT_EQ(bar.filter().place, ResultFilter::Place::pluggedIn());
    // A drive that is gone stays in the filter with no item chosen.
    ResultFilter gone;
    gone.place = ResultFilter::Place::drive(99);
    bar.setFilter(gone);
    EXPECT_EQ(combo(bar, "driveMenu").currentIndex(), -1);
}

TEST_F(ResultFilterBarTest, MediaMenusAppearWithTheirFactsAndClearFiltersWithAFilter) {
    ResultFilterBar bar(*model);
    bar.resize(2000, 60);
    bar.show();
    // With no facts, no people and nothing chosen, the camera, format and person buttons and Clear
    // Filters are all hidden.
    for (const char* menu : {"cameraMenu", "formatMenu", "personMenu", "clearFilters"}) {
        EXPECT_TRUE(button(bar, menu).isHidden()) << menu;
    }
    const std::int64_t card = addDrive(stored("Card"));
    MediaInfo rateOnly;
    // A clip with a frame rate but no camera name, so the format menu appears while the camera
    // menu stays hidden; 23.976 is listed as 24p.
    rateOnly.fps = 23.976;
    addClip(card, "a.mov", rateOnly);
    refreshFacets();
    EXPECT_TRUE(button(bar, "cameraMenu").isHidden());
    ASSERT_FALSE(button(bar, "formatMenu").isHidden());
    EXPECT_EQ(actions(button(bar, "formatMenu")), (QStringList{"Any format", "---Frame rate", "24p (1)"}));

    model->catalog().pool().write([&](Connection& db) {
        db.execute("INSERT INTO people (name, created) VALUES ('Ann', 0)");
    });
    model->reloadPeople();
    deliver();
    ASSERT_FALSE(button(bar, "personMenu").isHidden());
    EXPECT_EQ(button(bar, "personMenu").text(), QStringLiteral("Anyone"));
    ResultFilter stranger;
    // An id that no stored person has.
    stranger.person = 12345;
    bar.setFilter(stranger);
    // An id among no named people still reads "Anyone", drawn as set.
    EXPECT_EQ(button(bar, "personMenu").text(), QStringLiteral("Anyone"));
    // Being set is shown by the button text taking the bar's highlight colour.
    EXPECT_EQ(button(bar, "personMenu").palette().color(QPalette::ButtonText), bar.palette().color(QPalette::Highlight));
    EXPECT_FALSE(button(bar, "clearFilters").isHidden());

    QSignalSpy edits(&bar, &ResultFilterBar::filterEdited);
    // Clear Filters emits a single edit, resets the bar to the empty filter and hides itself
    // again.
    button(bar, "clearFilters").click();
    ASSERT_EQ(edits.count(), 1);
    EXPECT_EQ(bar.filter(), ResultFilter{});
    EXPECT_TRUE(button(bar, "clearFilters").isHidden());
}

TEST_F(ResultFilterBarTest, ChoosingTheCheckedCameraAgainClearsIt) {
    const std::int64_t card = addDrive(stored("Card"));
    // Three R5 clips at 59.94 fps and 3840 by 2160, and one FX3 clip with neither.
    for (int i = 0; i < 3; ++i) addClip(card, "r5-" + std::to_string(i) + ".mov", camera("R5", 59.94), 3840, 2160);
    addClip(card, "fx3.mov", camera("FX3"));
    refreshFacets();
    ResultFilterBar bar(*model);
    QToolButton& cameras = button(bar, "cameraMenu");
    ASSERT_FALSE(cameras.isHidden());
    // R5 (3) comes before FX3 (1), so this list is not in alphabetical order.
    EXPECT_EQ(actions(cameras), (QStringList{"Any camera", "---", "R5 (3)", "FX3 (1)"}));
    EXPECT_EQ(cameras.text(), QStringLiteral("Any camera"));

    action(cameras, QStringLiteral("R5 (3)"))->trigger();
    EXPECT_EQ(bar.filter().camera, QStringLiteral("R5"));
    EXPECT_EQ(cameras.text(), QStringLiteral("R5"));
    EXPECT_EQ(actions(cameras), (QStringList{"Any camera", "---", "R5 (3) ✓", "FX3 (1)"}));
    // Choosing another camera replaces the first; choosing the checked one again sets the camera
    // back to nullopt.
    action(cameras, QStringLiteral("FX3 (1)"))->trigger();
    EXPECT_EQ(bar.filter().camera, QStringLiteral("FX3"));
    action(cameras, QStringLiteral("FX3 (1)"))->trigger();
    EXPECT_EQ(bar.filter().camera, std::nullopt);

    // The format fields are set apart and cleared together.
    QToolButton& formats = button(bar, "formatMenu");
    // The FX3 clip has no size or rate, so only the R5 clips are counted: 3840 by 2160 as 4K and
    // 59.94 fps as 60p, each under its own heading.
    EXPECT_EQ(actions(formats), (QStringList{"Any format", "---Resolution", "4K (3)", "---Frame rate", "60p (3)"}));
    action(formats, QStringLiteral("4K (3)"))->trigger();
    action(formats, QStringLiteral("60p (3)"))->trigger();
    EXPECT_EQ(bar.filter().resolution, QStringLiteral("4K"));
    // The rate is kept as the whole number 60, not 59.94.
    EXPECT_EQ(bar.filter().rate, 60);
    // Any format clears resolution, rate and codec at once.
    action(formats, QStringLiteral("Any format"))->trigger();
    EXPECT_FALSE(bar.filter().resolution || bar.filter().rate || bar.filter().codec);
}

TEST_F(ResultFilterBarTest, NarrowingSwapsTheKindButtonsThenBreaksIntoTwoRows) {
    const std::int64_t card = addDrive(stored("Card"));
    addClip(card, "a.mov", camera("R5", 25));
    refreshFacets();
    ResultFilterBar bar(*model);
    bar.show();
    std::vector<ResultFilterBar::Arrangement> seen;
    // Widths fall from 3000 to 200, and each arrangement is recorded once, in the order it first
    // appears.
    for (int width : {3000, 1200, 900, 700, 600, 500, 400, 300, 200}) {
        bar.resize(width, bar.height());
        QCoreApplication::processEvents();
        if (seen.empty() || seen.back() != bar.arrangement()) seen.push_back(bar.arrangement());
    }
    using A = ResultFilterBar::Arrangement;
    // Buttons give way to a kind menu, then to two rows, and no earlier arrangement comes back
    // while narrowing.
    EXPECT_EQ(seen, (std::vector<A>{A::buttons, A::menu, A::twoRows}));
    EXPECT_TRUE(bar.findChild<QWidget*>(QStringLiteral("kindButtons"))->isHidden());
    EXPECT_FALSE(combo(bar, "kindMenu").isHidden());
    // Once narrow, the kind buttons are hidden and the kind menu lists every kind.
    EXPECT_EQ(items(combo(bar, "kindMenu")), (QStringList{"All types", "Video", "Photos", "Audio", "Docs"}));
}

// Clear Filters appeared with the first choice and, where the bar had just room for
// one row of buttons, the kind buttons became a menu under the pointer.
TEST_F(ResultFilterBarTest, ChoosingAKindLeavesEveryControlWhereItWas) {
    const std::int64_t card = addDrive(stored("Card"));
    addClip(card, "a.mov", camera("R5", 25));
    refreshFacets();
    ResultFilterBar bar(*model);
    bar.show();
    QAbstractButton* photos = nullptr;
    for (auto* button : bar.findChild<QWidget*>(QStringLiteral("kindButtons"))->findChildren<QToolButton*>()) {
        if (button->text() == QStringLiteral("Photos")) photos = button;
    }
    ASSERT_NE(photos, nullptr);
    // The narrowest width that shows the kind buttons with nothing chosen.
    const auto showsButtons = [&](int width) {
        bar.resize(width, bar.height());
        QCoreApplication::processEvents();
        return bar.arrangement() == ResultFilterBar::Arrangement::buttons;
    };
    // A bisection between 200, which shows no buttons, and 3000, which does. The first middle is
    // 1600, and if it shows buttons, width becomes 1600. The loop ends with width one pixel above
    // narrow, at the narrowest width that still shows the buttons.
    int narrow = 200;
    int width = 3000;
    ASSERT_TRUE(showsButtons(width));
    ASSERT_FALSE(showsButtons(narrow));
    while (width - narrow > 1) {
        const int middle = (narrow + width) / 2;
        (showsButtons(middle) ? width : narrow) = middle;
    }
    // Resized back to the found width, since the last probe may have been narrower.
    bar.resize(width, bar.height());
    QCoreApplication::processEvents();
    ASSERT_EQ(bar.arrangement(), ResultFilterBar::Arrangement::buttons);
    // Positions are taken in the bar's own coordinates, so a shift inside a nested layout still
    // counts.
    const auto place = [&](const QWidget* control) { return control->mapTo(&bar, QPoint(0, 0)); };
    const QPoint photosAt = place(photos);
    const QPoint datesAt = place(&combo(bar, "dateMenu"));

    // At this tightest width, the Clear Filters button that appears must not push the bar into the
    // menu arrangement or move the Photos button or the date menu.
    QTest::mouseClick(photos, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.filter().kind, ResultFilter::Kind::photo);
    EXPECT_EQ(bar.arrangement(), ResultFilterBar::Arrangement::buttons);
    EXPECT_TRUE(photos->isVisible());
    EXPECT_EQ(place(photos), photosAt);
    EXPECT_EQ(place(&combo(bar, "dateMenu")), datesAt);
    EXPECT_FALSE(button(bar, "clearFilters").isHidden());
}

// The camera button took the width of the chosen camera's name, so a choice moved the
// format button beside it (and, at the edge, switched the bar's arrangement).
TEST_F(ResultFilterBarTest, ChoosingACameraLeavesEveryControlWhereItWas) {
    const std::int64_t card = addDrive(stored("Card"));
    addClip(card, "a.mov", camera("R5", 25), 3840, 2160);
    addClip(card, "b.mov", camera("Canon EOS R5 Mark II Cinema", 25));
    addClip(card, "c.mov", camera("X", 25));
    refreshFacets();
    ResultFilterBar bar(*model);
    bar.resize(1400, bar.height());
    bar.show();
    QCoreApplication::processEvents();
    QToolButton& cameras = button(bar, "cameraMenu");
    QToolButton& formats = button(bar, "formatMenu");
    const auto place = [&](const QWidget& control) { return control.mapTo(&bar, QPoint(0, 0)); };
    const QPoint formatsAt = place(formats);
    // Places, width and arrangement are read before any choice and compared after each.
    const int cameraWidth = cameras.width();
    const ResultFilterBar::Arrangement arrangement = bar.arrangement();
    // The longest name first, then a one-letter name, then R5 twice; the second R5 clears the
    // camera, as the check after the loop confirms.
    for (const char* choice : {"Canon EOS R5 Mark II Cinema (1)", "X (1)", "R5 (1)", "R5 (1)"}) {
        action(cameras, QString::fromUtf8(choice))->trigger();
        QCoreApplication::processEvents();
        EXPECT_EQ(place(formats), formatsAt) << choice;
        EXPECT_EQ(cameras.width(), cameraWidth) << choice;
        EXPECT_EQ(bar.arrangement(), arrangement) << choice;
        // The longest name is shown whole.
        EXPECT_GE(cameras.width(), cameras.sizeHint().width()) << choice;
    }
    EXPECT_EQ(bar.filter().camera, std::nullopt);
}


// A long drive name made the drive menu about 315 pixels wide, which put the camera and
// format menus on a second row in a library window 1200 to 1280 pixels wide.
TEST_F(ResultFilterBarTest, ALongDriveNameLeavesTheBarOnOneRowInAWindow1200Wide) {
    const QString name = QStringLiteral("Family Archive Backup Folder on This Computer");
    const std::int64_t card = addDrive(stored("Card"));
    addDrive(stored(name.toStdString()));
    addClip(card, "a.mov", camera("Canon EOS R5", 25), 3840, 2160);
    refreshFacets();
    app::LibraryView library(*model);
    library.resize(1200, 800);
    library.show();
    // Text in the search field is what brings up the bar here, as the visibility assertion checks.
    library.searchField().setText(QStringLiteral("clip"));
    QCoreApplication::processEvents();
    auto* bar = library.findChild<ResultFilterBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->isVisible());
    EXPECT_NE(bar->arrangement(), ResultFilterBar::Arrangement::twoRows) << bar->width();
    QComboBox& drives = combo(*bar, "driveMenu");
    // The drive menu's vertical centre is the row that every other control must share, within 2
    // pixels.
    const int row = drives.geometry().center().y();
    const std::vector<QWidget*> others{&combo(*bar, "dateMenu"), &button(*bar, "cameraMenu"), &button(*bar, "formatMenu")};
    for (const QWidget* control : others) {
        const std::string which = control->objectName().toStdString();
        ASSERT_TRUE(control->isVisible()) << which;
        EXPECT_NEAR(control->geometry().center().y(), row, 2) << which << " on the drive menu's row";
        // Each control's right edge must lie inside the bar.
        EXPECT_LE(control->geometry().right(), bar->width()) << which << " inside the bar";
    }

    // Chosen, the long name is cut in the menu and whole in its list.
    drives.activated(drives.findText(name));
    QCoreApplication::processEvents();
    // The chosen drive's id is found in the model by its name.
    const auto chosen = std::find_if(model->drives().begin(), model->drives().end(),
                                     [&](const Drive& drive) { return QString::fromStdString(drive.name) == name; });
    ASSERT_NE(chosen, model->drives().end());
    EXPECT_EQ(bar->filter().place, ResultFilter::Place::drive(chosen->id));
    EXPECT_NE(bar->arrangement(), ResultFilterBar::Arrangement::twoRows);
    // currentText is still the full name; only the closed menu's width is capped.
    EXPECT_LT(drives.width(), drives.fontMetrics().horizontalAdvance(name)) << "the menu is narrower than the name";
    EXPECT_EQ(drives.currentText(), name);
    // The popup is opened so that its view has a real width, which must fit the widest entry.
    drives.showPopup();
    EXPECT_GE(drives.view()->width(), drives.view()->sizeHintForColumn(0)) << "the list shows every name whole";
    drives.hidePopup();
}

} // namespace
