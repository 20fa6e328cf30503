#include "AppSupport/NoVolumes.hpp"
#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/DevTools/Snapshotter.hpp"
#include "Pebblenook/LibraryView/RemoveDriveDialog.hpp"
#include "Pebblenook/PebblenookApp/AppDelegate.hpp"
#include "Pebblenook/PebblenookApp/NewDrivePrompt.hpp"
#include "Pebblenook/PebblenookApp/PebblenookApp.hpp"
#include "Pebblenook/PebblenookApp/QuickLookWindow.hpp"
#include "Pebblenook/PebblenookApp/SearchPanel.hpp"
#include "Pebblenook/PebblenookApp/TrayIcon.hpp"
#include "Pebblenook/PeopleViews/FirstFolderSheet.hpp"
#include "Support/FakeClock.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/TempDirectory.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <gtest/gtest.h>

#include <fstream>

namespace pebblenook::test {
namespace {

using app::Snapshotter;

TEST(SnapshotterOutput, NamesStayInsideTheOutputFolder) {
    const std::filesystem::path folder = "/shots";
    EXPECT_EQ(Snapshotter::outputFile(folder, QStringLiteral("library")), folder / "library.png");
    EXPECT_EQ(Snapshotter::outputFile(folder, QStringLiteral("sub/x")), folder / "sub/x.png");
    EXPECT_EQ(Snapshotter::outputFile(folder, QString()), folder / ".png");
    EXPECT_EQ(Snapshotter::outputFile(folder, QStringLiteral("..x")), folder / "..x.png");
    EXPECT_EQ(Snapshotter::outputFile(folder, QStringLiteral("..")), folder / "...png");
    for (const char* name : {"../x", "a/../../x", "/tmp/x", "../../etc/x"}) {
        EXPECT_FALSE(Snapshotter::outputFile(folder, QString::fromLatin1(name))) << name;
    }
}

TEST(SnapshotterCapture, WritesThePictureAtTheRequestedSizeAndReplacesAnOldOne) {
    TempDirectory dir{"pebblenook-capture"};
    const auto file = dir.path() / "label.png";
    std::ofstream(file) << "old";
    auto label = std::make_unique<QLabel>(QStringLiteral("Hello"));
    Snapshotter::capture(std::move(label), QSizeF(320, 200), true, false, file, std::chrono::milliseconds(0));
    const QImage picture(QString::fromStdString(file.string()));
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(320, 200) * picture.devicePixelRatio());
    // A folder that is not there: nothing written, nothing thrown.
    Snapshotter::capture(std::make_unique<QLabel>(), QSizeF(10, 10), false, true, dir.path() / "missing" / "x.png",
                         std::chrono::milliseconds(0));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

// A widget with a style sheet takes its colours from the application, not from its
// window: a dark shot drew its text black on dark grey.
TEST(SnapshotterCapture, ADarkShotIsDarkForWidgetsWithAStyleSheetToo) {
    TempDirectory dir{"pebblenook-capture"};
    const auto file = dir.path() / "crumb.png";
    auto label = std::make_unique<QLabel>(QStringLiteral("\u2588\u2588\u2588\u2588"));
    label->setStyleSheet(QStringLiteral("QLabel { padding: 2px 4px; }"));
    const QPalette before = QApplication::palette();
    Snapshotter::capture(std::move(label), QSizeF(120, 40), true, false, file, std::chrono::milliseconds(0));
    EXPECT_EQ(QApplication::palette(), before) << "the application's palette is given back";
    const QImage picture(QString::fromStdString(file.string()));
    ASSERT_FALSE(picture.isNull());
    int light = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) light += QColor(picture.pixel(x, y)).lightness() > 200 ? 1 : 0;
    }
    EXPECT_GT(light, 100);
}

// A model on a catalogue of its own in screenshot mode, the way the application starts it.
class SnapshotterRun : public ::testing::Test {
protected:
    void SetUp() override {
        app::AppModel::Options options;
        options.paths = CatalogPaths(dir.path() / "root");
        options.screenshotMode = true;
        options.clock = clock;
        options.diagnostics = &diagnostics;
        options.volumes = std::make_shared<NoVolumes>();
        options.workers = Scheduler::Workers{};
        model = std::make_unique<app::AppModel>(std::move(options));
        model->waitForReads();
    }
    void TearDown() override {
        if (!model) return;
        model->waitForReads();
        QCoreApplication::sendPostedEvents();
        model.reset();
    }
    void writePlan(const std::string& text) { std::ofstream(plan) << text; }
    std::vector<std::string> pictures() const {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(output, ignored)) {
            if (entry.is_regular_file()) names.push_back(std::filesystem::relative(entry.path(), output).string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDirectory dir{"pebblenook-snapshots"};
    std::filesystem::path output = dir.path() / "out" / "shots";
    std::filesystem::path plan = dir.path() / "plan.txt";
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    Diagnostics diagnostics{clock};
    std::unique_ptr<app::AppModel> model;
    ScopedEnvironment outputVariable{"PEBBLENOOK_SNAPSHOT", output.c_str()};
    ScopedEnvironment planVariable{"PEBBLENOOK_SNAPSHOT_PLAN", plan.c_str()};
};

TEST_F(SnapshotterRun, APlanOfCommentsOnlyCreatesTheFolderAndWritesNothing) {
    writePlan("# nothing to see\n\n   # still nothing\n");
    Snapshotter::run(*model);
    EXPECT_TRUE(std::filesystem::is_directory(output));
    EXPECT_TRUE(pictures().empty());
}

TEST_F(SnapshotterRun, AMissingPlanIsAnEmptyOne) {
    std::filesystem::remove(plan);
    Snapshotter::run(*model);
    EXPECT_TRUE(std::filesystem::is_directory(output));
    EXPECT_TRUE(pictures().empty());
}

TEST_F(SnapshotterRun, SixShotsWithAFailingSqlLineWriteSixPicturesAtTheirSizes) {
    writePlan("sql: INSERT INTO drives (fingerprint, name, first_seen, last_seen) VALUES ('fp', 'Photos', 0, 0)\n"
              "sql: INSERT INTO nowhere VALUES (1); INSERT INTO drives (fingerprint, name, first_seen, last_seen) "
              "VALUES ('fp2', 'Ghost', 0, 0)\n"
              "welcome|welcome|520x440|\n"
              "a|panel|800x600\n"
              "notes|whatsnew|x600|dark||Saved\n"
              "settings|settings|640|light\n"
              "library|library|900x560|dark|Photos>\n"
              "search|Panel|1000x700||Nowhere>dir\n"
              "../escape|welcome|300x200|\n"
              "/tmp/pebblenook-absolute-shot|welcome|300x200|\n"
              "people|people||\n");
    Snapshotter::run(*model);

    EXPECT_EQ(pictures(), (std::vector<std::string>{"library.png", "notes.png", "people.png", "search.png",
                                                    "settings.png", "welcome.png"}));
    const auto size = [&](const char* name) {
        const QImage picture(QString::fromStdString((output / name).string()));
        return picture.size() / picture.devicePixelRatio();
    };
    EXPECT_EQ(size("welcome.png"), QSize(520, 440));
    EXPECT_EQ(size("notes.png"), QSize(600, 600));
    EXPECT_EQ(size("settings.png"), QSize(640, 640));
    EXPECT_EQ(size("library.png"), QSize(900, 560));
    EXPECT_EQ(size("search.png"), QSize(1000, 700));
    EXPECT_EQ(size("people.png"), QSize(1200, 760));

    // The failed line stored nothing; the good one is there.
    const auto names = model->catalog().pool().read(
        [](Connection& db) { return db.fetchScalar<std::string>("SELECT group_concat(name) FROM drives"); });
    EXPECT_EQ(names, "Photos");
    EXPECT_EQ(model->drives().size(), 1U);
    // Nothing outside the folder, and the people page is closed again afterwards.
    EXPECT_FALSE(std::filesystem::exists(output.parent_path() / "escape.png"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/pebblenook-absolute-shot.png"));
    EXPECT_FALSE(model->showPeople());
    EXPECT_EQ(model->toast(), std::nullopt);
}

// A scene is built before it is shot: built under the light palette, the current
// folder's crumb (a button with a style sheet) stayed black in the dark shot.
TEST_F(SnapshotterRun, ADarkSceneIsBuiltDark) {
    writePlan("sql: INSERT INTO drives (fingerprint, name, first_seen, last_seen) VALUES ('fp', 'Photos', 0, 0)\n"
              "library|library|900x560|dark|Photos>\n");
    Snapshotter::run(*model);
    const QImage picture(QString::fromStdString((output / "library.png").string()));
    ASSERT_FALSE(picture.isNull());
    // The path bar's crumb of the drive's top, right of the folder tree.
    int light = 0;
    for (int y = 340; y < 410; ++y) {
        for (int x = 600; x < 720; ++x) light += QColor(picture.pixel(x, y)).lightness() > 200 ? 1 : 0;
    }
    EXPECT_GT(light, 20);
}

// The application's own windows beside the screenshot scenes of the same model.
class SnapshotterWindows : public SnapshotterRun {
protected:
    void TearDown() override {
        if (!app) return;
        app->model().waitForReads();
        QCoreApplication::sendPostedEvents();
        app.reset();
    }
    QSize shotSize(const char* name) const {
        const QImage picture(QString::fromStdString((output / name).string()));
        return picture.size() / picture.devicePixelRatio();
    }
    // The smallest size the window manager is told the window takes, once shown.
    static QSize smallest(QWidget& window) {
        window.show();
        QCoreApplication::processEvents();
        const QSize size = window.minimumSize();
        window.hide();
        return size;
    }

    std::unique_ptr<app::PebblenookApp> app;
};

// A "min" shot is exactly the smallest size of the window the application shows for
// its scene: a scene drifting from its window fails here.
TEST_F(SnapshotterWindows, AMinShotIsTheSmallestSizeOfTheWindowItStandsFor) {
    writePlan("sql: INSERT INTO drives (fingerprint, name, first_seen, last_seen) VALUES ('fp', 'Photos', 0, 0)\n"
              "library|library|min|\n"
              "settings|settings|min|\n"
              "panel|panel|min|\n"
              "welcome|welcome|min|\n"
              "whatsnew|whatsnew|min|\n"
              "selects|selects|min|\n"
              "marker|marker|min||1\n"
              "tray|tray|min|\n"
              "prompt|prompt|min||Card\n"
              "remove|remove|min||Photos\n"
              "preview|preview|min|\n"
              "firstfolder|firstfolder|min|dark\n");
    Snapshotter::run(*model);

    app::AppModel& shared = *model;
    app = std::make_unique<app::PebblenookApp>(std::move(model));
    app::AppDelegate& delegate = app->delegate();
    const QSize library = smallest(app->libraryWindow());
    EXPECT_EQ(library, QSize(app::PebblenookApp::libraryMinWidth, app::PebblenookApp::libraryMinHeight));
    EXPECT_EQ(shotSize("library.png"), library);
    EXPECT_EQ(shotSize("settings.png"), smallest(app->settingsWindow()));
    // A popup has the one size it opens at.
    app->trayIcon().toggleWindow(QRect());
    EXPECT_EQ(shotSize("tray.png"), app->trayIcon().window().size());
    app->trayIcon().toggleWindow(QRect());
    delegate.showWelcome();
    EXPECT_EQ(shotSize("welcome.png"), smallest(*delegate.welcomePanel()));
    delegate.showWhatsNew();
    EXPECT_EQ(shotSize("whatsnew.png"), smallest(*delegate.whatsNewPanel()));
    delegate.showSelects();
    EXPECT_EQ(shotSize("selects.png"), smallest(*delegate.selectsWindow()));
    delegate.showMarker(1, std::nullopt);
    EXPECT_EQ(shotSize("marker.png"), smallest(*delegate.markerWindows().at(1)));

    app::SearchPanel panel(shared);
    EXPECT_EQ(shotSize("panel.png"), smallest(panel.window()));
    app::QuickLookWindow preview;
    EXPECT_EQ(shotSize("preview.png"), smallest(preview));
    app::FirstFolderSheet sheet(shared, std::nullopt, [](std::int64_t, const std::string&) {});
    EXPECT_EQ(shotSize("firstfolder.png"), smallest(sheet));

    VolumeInfo volume;
    volume.name = "Card";
    volume.url = "/media/Card";
    volume.filesystem = "exfat";
    volume.totalBytes = 2'000'000'000'000;
    volume.availableBytes = 1'200'000'000'000;
    shared.ask(volume);
    app::NewDrivePrompt prompt(shared);
    prompt.present();
    EXPECT_EQ(shotSize("prompt.png"), smallest(prompt));

    ASSERT_EQ(shared.drives().size(), 1U);
    app::RemoveDriveDialog question;
    question.present(shared.drives().front());
    EXPECT_EQ(shotSize("remove.png"), smallest(question));
    question.withdraw();
}

} // namespace
} // namespace pebblenook::test
