/*
 * Drives the settings form through its widgets as a user would, checking what the form shows and
 * what reaches the model, the stored settings and the scheduler. The fixture builds one
 * SettingsView over the fixture model in SetUp and destroys it before the base teardown; a
 * subclass adds a FakeShell whose fields the login, update and shortcut tests set and read.
 * Storage tests write preview files and database rows directly and call deliver before reading
 * values that are measured later. The hour-label test changes the process-wide default locale and
 * puts it back.
 */
#include "SettingsFixture.hpp"

#include "Pebblenook/AppModel/ByteCountText.hpp"
#include "Pebblenook/PebblenookApp/AppVersion.hpp"
#include "Pebblenook/PebblenookApp/GeneralSettings.hpp"
#include "Pebblenook/PebblenookApp/HotKeyRecorder.hpp"
#include "Pebblenook/PebblenookApp/IndexingSettings.hpp"
#include "Pebblenook/PebblenookApp/SettingsTexts.hpp"
#include "Pebblenook/PebblenookApp/SettingsView.hpp"
#include "Pebblenook/PebblenookApp/StorageSettings.hpp"
#include "PebblenookCore/Drives/Workspace.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <fstream>

namespace pebblenook::test {
namespace {

using app::SettingsTexts;

// Looks the child up by object name at any depth; a missing name records a failure naming it but
// still hands null back to the caller.
template <class T>
T* child(const QWidget& parent, const char* name) {
    T* found = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Chooses the option as the user does, so the picker's activation goes to the model.
void choose(QComboBox& picker, const QString& text) {
    // findText gives -1 when no item matches; the ASSERT then returns from choose only, not from
    // the test.
    const int index = picker.findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    // setCurrentIndex alone fires only currentIndexChanged, so activated is emitted here by hand.
    picker.setCurrentIndex(index);
    Q_EMIT picker.activated(index);
}

class SettingsViewTest : public SettingsModelTest {
protected:
    void SetUp() override {
        SettingsModelTest::SetUp();
        // Shown at the form width so visibility checks and anything the form reads when it comes
        // on screen run as in the app.
        view = std::make_unique<app::SettingsView>(*model);
        view->resize(app::SettingsView::formWidth, 700);
        view->show();
    }
    void TearDown() override {
        // The view is built on *model, so it is destroyed before the base fixture's own teardown
        // runs.
        view.reset();
        SettingsModelTest::TearDown();
    }

    std::unique_ptr<app::SettingsView> view;
};

TEST_F(SettingsViewTest, SectionsComeInTheirOrderAndTheFormIsItsFixedWidth) {
    QStringList titles;
    // The recursive search also returns nested group boxes; the parent check keeps only the form's
    // own sections, in their creation order.
    for (const QGroupBox* section : view->findChildren<QGroupBox*>(QString(), Qt::FindChildrenRecursively)) {
        if (section->parentWidget() == view.get()) titles << section->title();
    }
    // No vector models in this catalogue's models folder: no visual search section.
    EXPECT_EQ(titles, (QStringList{SettingsTexts::indexing, SettingsTexts::speech, SettingsTexts::people,
                                   SettingsTexts::storage, SettingsTexts::general, SettingsTexts::updates,
                                   SettingsTexts::models}));
    // With no section there is no widget either: the accessor gives null.
    EXPECT_EQ(view->visualSearch(), nullptr);
    // Each kind of model says it is missing and which files it wants where.
    QStringList lines;
    // Labels come back in creation order, one per model kind, each naming its files and the models
    // folder.
    for (const QLabel* line : view->models()->findChildren<QLabel*>()) lines << line->text();
    const auto folder = QString::fromStdString(model->catalog().paths().models().string());
    EXPECT_EQ(lines, (QStringList{
                         QStringLiteral("Image tags: not installed: image_tags.onnx, image_tags_labels.txt in ") + folder,
                         QStringLiteral("Search by what is pictured: not installed: mobileclip_s0_image.onnx, "
                                        "mobileclip_s0_text.onnx, bpe_simple_vocab_16e6.txt in ") + folder,
                         QStringLiteral("Search by meaning: not installed: sentence_en.onnx, sentence_en_vocab.txt in ") +
                             folder}));
    // The width is pinned as the literal 520, not through formWidth.
    EXPECT_EQ(view->width(), 520);
}

TEST_F(SettingsViewTest, WrappedCaptionsShowEveryLineEvenWhenTheWindowIsShort) {
    // Turned on so the quiet-hour rows are visible and counted too.
    model->setQuietHoursEnabled(true);
    // Shorter than the form, as a window capped at part of a small screen is.
    view->resize(app::SettingsView::formWidth, 300);
    // Lets the layout respond to the resize before any height is read.
    QApplication::processEvents();
    // Resized to 300, the form still keeps at least its full form height.
    EXPECT_GE(view->height(), view->formHeight());
    int wrapped = 0;
    for (const QLabel* label : view->findChildren<QLabel*>()) {
        // Only visible, non-empty, word-wrapped labels count; heightForWidth gives the height all
        // their lines need at the label's current width, so a label at least that tall cuts no
        // line off.
        if (!label->wordWrap() || !label->isVisible() || label->text().isEmpty()) continue;
        ++wrapped;
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
    }
    // At least four such captions must be seen, so the loop cannot pass by checking nothing.
    EXPECT_GE(wrapped, 4);
}

TEST_F(SettingsViewTest, QuietHourPickersFollowTheSwitchAndShowTheStoredHours) {
    auto* quiet = child<QCheckBox>(*view, "quietHours");
    auto* from = child<QComboBox>(*view, "quietStart");
    auto* to = child<QComboBox>(*view, "quietEnd");
    // isVisibleTo asks about visibility relative to the view; with quiet hours off, the pickers
    // are hidden.
    EXPECT_FALSE(from->isVisibleTo(view.get()));

    quiet->click();
    EXPECT_TRUE(model->quietHoursEnabled());
    // The stored setting is read back as text, "1" for on.
    EXPECT_EQ(setting("quietHoursEnabled"), "1");
    ASSERT_TRUE(from->isVisibleTo(view.get()));
    EXPECT_EQ(from->currentText(), QStringLiteral("10 PM"));
    EXPECT_EQ(to->currentText(), QStringLiteral("7 AM"));
    // One entry per hour of the day.
    EXPECT_EQ(from->count(), 24);

    // The same hour at both ends is accepted; the background loop decides what it means.
    choose(*to, QStringLiteral("10 PM"));
    // "10 PM" is hour 22 and "12 AM" hour 0, giving the scheduler the pair {start 0, end 22}.
    EXPECT_EQ(model->quietEnd(), 22);
    EXPECT_EQ(setting("quietEnd"), "22");
    choose(*from, QStringLiteral("12 AM"));
    EXPECT_EQ(model->quietStart(), 0);
    EXPECT_EQ(model->scheduler().settings().quietHours, (SchedulerSettings::QuietHours{0, 22}));

    // Switching off hides the pickers and leaves the scheduler with no quiet hours at all.
    quiet->click();
    EXPECT_FALSE(from->isVisibleTo(view.get()));
    EXPECT_FALSE(model->scheduler().settings().quietHours.has_value());
}

TEST_F(SettingsViewTest, BatteryRulesAreStoredAndHandedToTheLoop) {
    auto* below = child<QComboBox>(*view, "pauseOnBatteryBelow");
    // Default 30%; "Never" is stored as 0.
    EXPECT_EQ(below->currentText(), QStringLiteral("30%"));
    QStringList options;
    for (int i = 0; i < below->count(); ++i) options << below->itemText(i);
    EXPECT_EQ(options, (QStringList{"Never", "20%", "30%", "50%"}));

    choose(*below, QStringLiteral("Never"));
    EXPECT_EQ(model->pauseOnBatteryBelow(), 0);
    EXPECT_EQ(setting("pauseOnBatteryBelow"), "0");
    EXPECT_EQ(model->scheduler().settings().pauseOnBatteryBelow, 0);

    // The battery switch reaches both the stored settings and the scheduler.
    child<QCheckBox>(*view, "pauseWhileOnBattery")->click();
    EXPECT_TRUE(model->scheduler().settings().pauseWhileOnBattery);
    EXPECT_EQ(setting("pauseWhileOnBattery"), "1");

    // A value stored by hand that the picker does not offer selects nothing.
    model->setPauseOnBatteryBelow(40);
    // 40 is not among the options, so the picker shows no selection (index -1) rather than the
    // nearest option.
    EXPECT_EQ(below->currentIndex(), -1);
}

// setDefault is process-wide; EXPECT does not abort, so the last line always puts US English back
// for later tests. The German clock gives 24-hour, zero-padded hours such as "07".
TEST(SettingsHours, FollowTheLocalesClock) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(app::IndexingSettings::hour(22), QStringLiteral("10 PM"));
    EXPECT_EQ(app::IndexingSettings::hour(0), QStringLiteral("12 AM"));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(app::IndexingSettings::hour(22), QStringLiteral("22"));
    EXPECT_EQ(app::IndexingSettings::hour(7), QStringLiteral("07"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// The desktop's file manager is not here; what matters is which file is shown.
class RecordingWorkspace final : public Workspace {
public:
    // Opening and connecting are ignored; each reveal is kept in order so the test can see exactly
    // which file was shown.
    void open(const std::filesystem::path&) override {}
    void reveal(const std::filesystem::path& file) override { revealed.push_back(file); }
    void connect(const std::string&) override {}
    std::vector<std::filesystem::path> revealed;
};

TEST_F(SettingsViewTest, StorageShowsTheCatalogFileAndRevealsIt) {
    const auto database = model->catalog().paths().database();
    EXPECT_EQ(child<QLabel>(*view, "catalogPath")->text(), QString::fromStdString(database.string()));
    auto workspace = std::make_shared<RecordingWorkspace>();
    // The recorder replaces the view's workspace before the click; the shared pointer lets the
    // test keep reading it.
    view->storage()->setWorkspace(workspace);
    auto* reveal = child<QPushButton>(*view, "reveal");
    EXPECT_EQ(reveal->text(), QStringLiteral("Show in Folder"));
    QTest::mouseClick(reveal, Qt::LeftButton);
    EXPECT_EQ(workspace->revealed, std::vector<std::filesystem::path>{database});
}

TEST_F(SettingsViewTest, StorageMeasuresThePreviewsEachTimeItComesOnScreen) {
    auto* size = child<QLabel>(*view, "cacheSize");
    EXPECT_EQ(model->thumbnailCacheBytes(), 0);
    // Hidden, then shown again below, so the size shown must come from a new measurement, not the
    // one taken at launch.
    view->hide();
    // Previews made since the launch, while the window was closed.
    const auto preview = model->catalog().paths().thumbURL(1, 1);
    std::filesystem::create_directories(preview.parent_path());
    // A 1,500,000-byte preview at the path thumbURL gives.
    std::ofstream(preview) << std::string(1'500'000, 'x');
    view->show();
    deliver();
    // At least, since the measurement covers the whole thumbnail cache, not just this file.
    EXPECT_GE(model->thumbnailCacheBytes(), 1'500'000);
    // Compared through the same formatter, so the test does not depend on how byte counts are
    // worded.
    EXPECT_EQ(size->text(), app::ByteCountText::file(model->thumbnailCacheBytes()));
}

TEST_F(SettingsViewTest, ClearingThumbnailsEmptiesTheCacheMarksPreviewsToRedoAndMeasuresAgain) {
    const std::int64_t driveId = addDrive("Archive", false);
    const auto preview = model->catalog().paths().thumbURL(driveId, 1);
    // A file row marked done for both the thumbnail (pass_thumb 1) and text (pass_text 1) passes.
    model->catalog().pool().write([&](Connection& db) {
        db.execute("INSERT INTO files (id, drive_id, path, name, ext, size, modified, created, kind, is_dir, pass_thumb, "
                   "pass_text) VALUES (1, ?, 'a.jpg', 'a.jpg', 'jpg', 10, 0, 0, 'image', 0, 1, 1)",
                   {driveId});
    });
    std::filesystem::create_directories(preview.parent_path());
    std::ofstream(preview) << std::string(5000, 'x');
    // Refreshing and delivering lets the cache measurement include the 5000-byte preview.
    model->refreshDrives();
    deliver();
    auto* size = child<QLabel>(*view, "cacheSize");
    ASSERT_GT(model->thumbnailCacheBytes(), 0);
    EXPECT_EQ(size->text(), app::ByteCountText::file(model->thumbnailCacheBytes()));

    QTest::mouseClick(child<QPushButton>(*view, "clearThumbnails"), Qt::LeftButton);
    // Done before the button returns; only the new measurement comes later.
    EXPECT_FALSE(std::filesystem::exists(preview));
    // The thumbnail folder is emptied, not removed.
    EXPECT_TRUE(std::filesystem::is_directory(model->catalog().paths().thumbs()));
    const auto passes = model->catalog().pool().read([](Connection& db) {
        return db.fetchScalar<std::string>("SELECT pass_thumb || ',' || pass_text FROM files WHERE id = 1");
    });
    // "0,1": only the thumbnail pass is marked to redo; the text pass stays done.
    EXPECT_EQ(passes, "0,1");
    deliver();
    EXPECT_EQ(model->thumbnailCacheBytes(), 0);
    EXPECT_EQ(size->text(), app::ByteCountText::file(0));
}

// A clear whose write fails says so under the buttons and takes no preview; the next one
// that goes through takes the line away.
TEST_F(SettingsViewTest, ClearingThumbnailsThatFailsSaysSoAndKeepsThePreviews) {
    const std::int64_t driveId = addDrive("Archive", false);
    const auto preview = model->catalog().paths().thumbURL(driveId, 1);
    model->catalog().pool().write([&](Connection& db) {
        db.execute("INSERT INTO files (id, drive_id, path, name, ext, size, modified, created, kind, is_dir, pass_thumb) "
                   "VALUES (1, ?, 'a.jpg', 'a.jpg', 'jpg', 10, 0, 0, 'image', 0, 1)",
                   {driveId});
        // The trigger aborts any update of pass_thumb with the message a full disk gives, so the
        // clear's database write fails.
        db.execute("CREATE TRIGGER failing BEFORE UPDATE OF pass_thumb ON files BEGIN "
                   "SELECT RAISE(ABORT, 'database or disk is full'); END");
    });
    std::filesystem::create_directories(preview.parent_path());
    std::ofstream(preview) << std::string(5000, 'x');
    auto* clear = child<QPushButton>(*view, "clearThumbnails");
    auto* error = view->storage()->findChild<QLabel*>(QStringLiteral("clearError"));
    ASSERT_NE(error, nullptr);
    EXPECT_FALSE(error->isVisibleTo(view.get()));

    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_TRUE(error->isVisibleTo(view.get()));
    EXPECT_TRUE(error->text().startsWith(QStringLiteral("Couldn't clear thumbnails: "))) << error->text().toStdString();
    EXPECT_TRUE(error->text().contains(QStringLiteral("database or disk is full"))) << error->text().toStdString();
    // The preview file survives the failed write and its pass stays 1.
    EXPECT_TRUE(std::filesystem::exists(preview));
    const auto pass = [&] {
        return model->catalog().pool().read(
            [](Connection& db) { return db.fetchScalar<std::int64_t>("SELECT pass_thumb FROM files WHERE id = 1"); });
    };
    EXPECT_EQ(pass(), 1);

    // With the trigger gone, the same button succeeds: the error line hides, the file goes and the
    // pass drops to 0.
    model->catalog().pool().write([](Connection& db) { db.execute("DROP TRIGGER failing"); });
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_FALSE(error->isVisibleTo(view.get()));
    EXPECT_FALSE(std::filesystem::exists(preview));
    EXPECT_EQ(pass(), 0);
}

class SettingsViewWithFakeShell : public SettingsViewTest {
protected:
    // As a fixture member it is built before SetUp runs, so it exists before the view is created.
    FakeShell shell;
};

TEST_F(SettingsViewWithFakeShell, LaunchAtLoginShowsWhatTheSystemHasAfterEachChange) {
    auto* toggle = child<QCheckBox>(*view, "launchAtLogin");
    EXPECT_FALSE(toggle->isChecked());
    toggle->click();
    EXPECT_TRUE(shell.loginItem);
    EXPECT_TRUE(toggle->isChecked());
    toggle->click();
    EXPECT_FALSE(shell.loginItem);

    // A registration that fails reads back as off.
    shell.refuseLoginItem = true;
    // The shell refuses the registration, so the box reads back unchecked.
    toggle->click();
    EXPECT_FALSE(toggle->isChecked());

    // Read anew each time the form is shown, never cached.
    shell.loginItem = true;
    view->hide();
    view->show();
    EXPECT_TRUE(toggle->isChecked());
}

TEST_F(SettingsViewWithFakeShell, UpdatesGoThroughTheShellsUpdater) {
    auto* automatic = child<QCheckBox>(*view, "automaticChecks");
    // Automatic checks start on; the click turns the shell's flag off and the box follows it.
    EXPECT_TRUE(automatic->isChecked());
    automatic->click();
    EXPECT_FALSE(shell.automaticChecks);
    EXPECT_FALSE(automatic->isChecked());
    QTest::mouseClick(child<QPushButton>(*view, "checkNow"), Qt::LeftButton);
    // One click is one check through the shell.
    EXPECT_EQ(shell.updateChecks, 1);
}

TEST_F(SettingsViewTest, LaunchAtLoginCreatesAndRemovesTheAutostartEntry) {
    // Without a fake shell, launch at login writes a .desktop entry under the fixture's temporary
    // config folder.
    const auto entry = dir.path() / "config" / "autostart" / "pebblenook.desktop";
    auto* toggle = child<QCheckBox>(*view, "launchAtLogin");
    EXPECT_FALSE(toggle->isChecked());
    toggle->click();
    ASSERT_TRUE(std::filesystem::exists(entry));
    EXPECT_TRUE(toggle->isChecked());
    std::ifstream file(entry);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The entry must carry an Exec= line.
    EXPECT_NE(text.find("Exec="), std::string::npos);
    toggle->click();
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_FALSE(toggle->isChecked());
}

TEST_F(SettingsViewWithFakeShell, ABuildWithoutAReleaseFeedSaysSoAndChecksNothing) {
    auto* noFeed = child<QLabel>(*view, "noFeed");
    EXPECT_TRUE(noFeed->isHidden()) << "the shell names a feed";
    // With no feed, re-showing the form disables both update controls and shows the note, so
    // clicking "check now" reaches the shell zero times.
    shell.feed = false;
    view->hide();
    view->show();
    auto* automatic = child<QCheckBox>(*view, "automaticChecks");
    auto* checkNow = child<QPushButton>(*view, "checkNow");
    EXPECT_FALSE(automatic->isChecked()) << "off, though the updater's own switch is on";
    EXPECT_FALSE(automatic->isEnabled());
    EXPECT_FALSE(checkNow->isEnabled());
    EXPECT_FALSE(noFeed->isHidden());
    EXPECT_EQ(noFeed->text(), QStringLiteral("This build names no release feed, so it never checks for updates."));
    QTest::mouseClick(checkNow, Qt::LeftButton);
    EXPECT_EQ(shell.updateChecks, 0);
}

TEST_F(SettingsViewTest, WithoutADelegateTheUpdateControlsFollowTheBuildsFeedAndDoNothing) {
    // feed is true when the build's kUpdateFeed is non-empty; the automatic box mirrors that and a
    // click does not change it.
    const bool feed = app::kUpdateFeed[0] != '\0';
    auto* automatic = child<QCheckBox>(*view, "automaticChecks");
    EXPECT_EQ(automatic->isChecked(), feed);
    EXPECT_EQ(automatic->isEnabled(), feed);
    automatic->click();
    EXPECT_EQ(automatic->isChecked(), feed);
    QTest::mouseClick(child<QPushButton>(*view, "checkNow"), Qt::LeftButton);
    // Clicking "check now" with no shell must not throw or change launch at login, which stays
    // unchecked.
    EXPECT_FALSE(child<QCheckBox>(*view, "launchAtLogin")->isChecked());
}

TEST_F(SettingsViewTest, GeneralAndUpdatesRowsReadAsTheyShould) {
    QStringList labels;
    for (const QLabel* label : view->findChildren<QLabel*>()) labels << label->text();
    EXPECT_TRUE(labels.contains(SettingsTexts::version(QString::fromLatin1(app::kAppVersion))));
    EXPECT_TRUE(labels.contains(QStringLiteral("Quick Search shortcut")));
    EXPECT_TRUE(labels.contains(QStringLiteral("Space on any result")));
    // An empty version reads as "dev"; any other is put after "Version".
    EXPECT_EQ(SettingsTexts::version(QString()), QStringLiteral("Version dev"));
    EXPECT_EQ(SettingsTexts::version(QStringLiteral("1.4")), QStringLiteral("Version 1.4"));
    ASSERT_NE(view->general()->recorder(), nullptr);
}

TEST_F(SettingsViewWithFakeShell, ClosingTheWindowStopsARecording) {
    auto* recorder = view->general()->recorder();
    // Clicking the shortcut button starts a recording.
    QTest::mouseClick(recorder->findChild<QPushButton*>(QStringLiteral("shortcut")), Qt::LeftButton);
    ASSERT_TRUE(recorder->recording());
    // Closing the window ends it, so the Ctrl+A pressed afterwards registers no hot key with the
    // shell.
    view->close();
    EXPECT_FALSE(recorder->recording());
    QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(shell.hotKeys.empty());
}

} // namespace
} // namespace pebblenook::test
