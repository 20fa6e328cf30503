/*
 * Tests the welcome sheet and the What's New sheet: their texts, buttons and step rows, and how
 * the welcome text follows the model's shortcut label. Got It, Return and Enter must each call the
 * close callback the view is given. Two helpers check layout: each takes a new sheet, puts it in a
 * local window, and measures every StepRow in a tall window or every wrapped QLabel at the
 * window's minimum size. Both kinds of view go through both helpers.
 */
#include "SettingsFixture.hpp"

#include "Pebblenook/PebblenookApp/StepRow.hpp"
#include "Pebblenook/PebblenookApp/WelcomeView.hpp"
#include "Pebblenook/PebblenookApp/WhatsNew.hpp"
#include "Pebblenook/PebblenookApp/WhatsNewView.hpp"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace pebblenook::test {
namespace {

using app::StepRow;

class WelcomeViewTest : public SettingsModelTest {};
class WhatsNewViewTest : public SettingsModelTest {};

TEST_F(WelcomeViewTest, ShowsItsFourStepsAndTheCurrentShortcut) {
    // The close callback is not checked here, so an empty lambda is given.
    app::WelcomeView view(*model, [] {});
    view.show();
    EXPECT_EQ(view.width(), 520);
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("title"))->text(), QStringLiteral("Welcome to Pebblenook"));
    EXPECT_TRUE(view.findChild<QLabel*>(QStringLiteral("intro"))->text().contains(QStringLiteral("drives on this computer, so")));
    QStringList titles;
    for (const StepRow* row : view.findChildren<StepRow*>()) titles << row->title();
    EXPECT_EQ(titles, (QStringList{"Catalog a drive", "Catalog this computer or a folder", "Search from anywhere",
                                   "Open or remove"}));
    EXPECT_EQ(view.findChildren<StepRow*>()[1]->text(),
              QStringLiteral("Use Add Folder or Disk (Ctrl+N) to catalog your home folder, the whole computer, or any folder."));
    EXPECT_EQ(view.searchRow()->text(),
              QStringLiteral("Press Ctrl+Alt+Space and type a name, words inside a document, or what's in a photo or video."));

    // A shortcut recorded in the settings shows without opening the sheet again.
    model->setHotKeyLabel(QStringLiteral("Ctrl+Shift+K"));
    EXPECT_TRUE(view.searchRow()->text().startsWith(QStringLiteral("Press Ctrl+Shift+K and type")));
}

TEST_F(WelcomeViewTest, GotItAndReturnClose) {
    int closes = 0;
    // Each way of closing adds one to closes.
    app::WelcomeView view(*model, [&] { ++closes; });
    view.show();
    QTest::mouseClick(view.findChild<QPushButton*>(QStringLiteral("gotIt")), Qt::LeftButton);
    EXPECT_EQ(closes, 1);
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(closes, 2);
    // Return on a focused button other than Got It closes too: it is the sheet's default.
    view.findChild<QPushButton*>(QStringLiteral("help"))->setFocus();
    QTest::keyClick(view.findChild<QPushButton*>(QStringLiteral("help")), Qt::Key_Enter);
    EXPECT_EQ(closes, 3);
}

TEST_F(WelcomeViewTest, ButtonsReadAsThePartSays) {
    app::WelcomeView view(*model, [] {});
    QStringList buttons;
    for (const QPushButton* button : view.findChildren<QPushButton*>()) buttons << button->text();
    EXPECT_EQ(buttons, (QStringList{"Read the Help", "Add Folder or Disk\u2026", "Got It"}));
    // Got It is the default button, which is why Return closes the sheet even from another focused
    // button.
    EXPECT_TRUE(view.findChild<QPushButton*>(QStringLiteral("gotIt"))->isDefault());
}

// The sheet in a window as the application shows it, taken down to the window's
// minimum: every wrapped line must still be there (they were cut to one each).
void expectWholeTextsAtTheSmallestWindow(QWidget* sheet) {
    // The sheet is reparented into this local window, which deletes it when the helper returns.
    // Callers pass a new sheet and keep no pointer to it afterwards.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(sheet);
    window.show();
    // Events run once after show so the layouts settle, and again after the resize so the labels
    // take their final size before they are measured.
    QCoreApplication::processEvents();
    window.resize(window.minimumSize());
    QCoreApplication::processEvents();
    int wrapped = 0;
    for (const QLabel* label : sheet->findChildren<QLabel*>()) {
        // Unwrapped and empty labels are skipped: only wrapped text can lose lines as the width
        // shrinks.
        if (!label->wordWrap() || label->text().isEmpty()) continue;
        ++wrapped;
        // heightForWidth gives the height the text needs at the label's current width; anything
        // shorter cuts lines.
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
    }
    // More than two wrapped labels must be checked, so a sheet with none cannot pass.
    EXPECT_GT(wrapped, 2);
}

// In a tall window each step kept growing: its title drifted away from its symbol and
// its text from its title. The rows keep their own height; the room goes below them.
void expectStepsKeepTheirHeightInATallWindow(QWidget* sheet) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(sheet);
    // 1280 by 800 gives far more height than the rows need, so any stretching would show.
    window.resize(1280, 800);
    window.show();
    QCoreApplication::processEvents();
    const auto rows = sheet->findChildren<StepRow*>();
    ASSERT_FALSE(rows.empty());
    for (const StepRow* row : rows) {
        // Rows whose height depends on their width are measured at their current width, the others
        // by their size hint. Two pixels of slack are allowed.
        const int needed = row->hasHeightForWidth() ? row->heightForWidth(row->width()) : row->sizeHint().height();
        EXPECT_LE(row->height(), needed + 2) << row->title().toStdString();
    }
}

TEST_F(WelcomeViewTest, InATallWindowTheStepsKeepTheirHeight) {
    expectStepsKeepTheirHeightInATallWindow(new app::WelcomeView(*model, [] {}));
}

TEST_F(WhatsNewViewTest, InATallWindowTheNotesKeepTheirHeight) {
    expectStepsKeepTheirHeightInATallWindow(new app::WhatsNewView(*model, [] {}));
}

TEST_F(WelcomeViewTest, AtTheWindowsSmallestSizeNoLineIsCut) {
    expectWholeTextsAtTheSmallestWindow(new app::WelcomeView(*model, [] {}));
    // A longer shortcut rewraps its step; the least height follows.
    auto* view = new app::WelcomeView(*model, [] {});
    model->setHotKeyLabel(QStringLiteral("Ctrl+Alt+Shift+Meta+Page Down, a much longer shortcut than most"));
    expectWholeTextsAtTheSmallestWindow(view);
}

TEST_F(WhatsNewViewTest, AtTheWindowsSmallestSizeNoLineIsCut) {
    expectWholeTextsAtTheSmallestWindow(new app::WhatsNewView(*model, [] {}));
}

// Row object names run item1 to item3, and titles follow WhatsNew::items() in order. Return and a
// click on Got It each close once, for two in all.
TEST_F(WhatsNewViewTest, ListsExactlyThreeNotesInOrderAndCloses) {
    int closes = 0;
    app::WhatsNewView view(*model, [&] { ++closes; });
    view.show();
    // The title ends with the app's version constant, so it changes with each release.
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("title"))->text(), QStringLiteral("What's New in Pebblenook ") + app::kAppVersion);
    const auto rows = view.findChildren<StepRow*>();
    ASSERT_EQ(rows.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i]->objectName(), QStringLiteral("item%1").arg(i + 1));
        EXPECT_EQ(rows[i]->title(), app::WhatsNew::items()[i].title);
    }
    EXPECT_EQ(rows[0]->text(),
              QStringLiteral("Every clip and photo now shows what it was shot on, like \u201cFX6 \u00b7 4K 59.94p \u00b7 "
                             "XAVC S-I\u201d. Type a camera, 4k, 60p or prores in the search box, or use the new Camera "
                             "and Format buttons, and get every match on every drive, plugged in or not. Drives fill "
                             "this in the next time they are plugged in."));
    EXPECT_TRUE(rows[1]->text().contains(QStringLiteral("It runs only on this computer, is off")));

    QStringList buttons;
    for (const QPushButton* button : view.findChildren<QPushButton*>()) buttons << button->text();
    EXPECT_EQ(buttons, (QStringList{"Read the Help", "Got It"}));
    QTest::keyClick(&view, Qt::Key_Return);
    QTest::mouseClick(view.findChild<QPushButton*>(QStringLiteral("gotIt")), Qt::LeftButton);
    EXPECT_EQ(closes, 2);
}

} // namespace
} // namespace pebblenook::test
