/*
 * Tests how the app model names, colours, adds, finds again and forgets drives. NewDriveName is
 * checked as a plain function over a table of cases. The remaining tests run on DriveCommandsTest,
 * which builds one model per test. After each command they call settle(), which lets the drive
 * manager's worker steps finish and their posted results reach the model before the test checks
 * drives, toasts and selection. The folders used are real ones written into the test's temporary
 * directory.
 */
#include "AppModelFixture.hpp"

#include "Pebblenook/AppModel/NewDriveName.hpp"
#include "Support/ScopedEnvironment.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSysInfo>

#include <map>

namespace pebblenook::test {
namespace {

namespace fs = std::filesystem;
using app::AppModel;
using app::NewDriveName;

TEST(NewDriveName, NamesAndColoursFollowWhatWasChosen) {
    const fs::path home = "/home/ada";
    struct Case {
        fs::path folder;
        QString host;
        bool root;
        std::optional<std::string> volume;
        QString name;
    };
    // Each row gives the picked folder, the host name, whether it is a root, the volume's own name
    // if any, and the expected name. At "/" the host name wins over the volume's name. Elsewhere a
    // root takes its volume's name, or the folder's last part when there is none. An empty host
    // falls back to "This computer" for "/" and to "Computer" for home, and a trailing slash still
    // matches home.
    const Case cases[] = {
        {"/", "studio", true, "root", "studio"},
        {"/", "", true, std::nullopt, "This computer"},
        {"/home/ada", "studio", false, std::nullopt, "studio — Home"},
        {"/home/ada/", "", false, std::nullopt, "Computer — Home"},
        {"/media/ada/T7", "studio", true, "Blue T7", "Blue T7"},
        {"/media/ada/T7", "studio", true, std::nullopt, "T7"},
        {"/home/ada/Projects/", "studio", false, std::nullopt, "Projects"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NewDriveName::forFolder(c.folder, home, c.host, c.root, c.volume), c.name) << c.folder;
    }
    EXPECT_EQ(NewDriveName::color(true), "blue");
    EXPECT_EQ(NewDriveName::color(false), "purple");
    // Each new drive takes the next colour no drive has, so folders are told apart.
    EXPECT_EQ(NewDriveName::color(false, {"blue", "purple"}), "pink");
    // Read against the order listed below, a folder's search starts at purple and wraps past gray
    // to blue, while a volume's search starts at blue.
    EXPECT_EQ(NewDriveName::color(false, {"purple", "pink", "yellow", "teal", "gray"}), "blue");
    EXPECT_EQ(NewDriveName::color(true, {"blue", "green"}), "orange");
    const std::vector<std::string> all{"blue", "green", "orange", "red", "purple", "pink", "yellow", "teal", "gray"};
    // When every colour is taken, the starting colour is used again.
    EXPECT_EQ(NewDriveName::color(false, all), "purple");
}

class DriveCommandsTest : public AppModelTest {
protected:
    // This is initialised after the base fixture's members, so the temporary folder, clock and
    // timers it uses already exist.
    std::unique_ptr<AppModel> model = makeModel();

    void settle() {
        // An add reads the folder, then catalogues it: each step on a thread of the drive
        // manager's, each landing here.
        for (int step = 0; step < 2; ++step) {
            // waitUntilIdle lets the manager's thread finish its step. sendPostedEvents then
            // delivers what that step posted to the model, which may start the next step, so this
            // runs for two rounds.
            model->manager().waitUntilIdle();
            QCoreApplication::sendPostedEvents(model.get());
        }
        // Then it waits for the catalogue reads that those results set off.
        model->waitForReads();
    }

    VolumeInfo volume(const std::string& name) {
        // dir.write creates the folder with a file inside, so it exists on disk. The info is read
        // from that folder, and only its name and uuid are replaced. forFolder must return a value
        // here, because it is dereferenced.
        VolumeInfo info = *VolumeInfo::forFolder(dir.write(name + "/notes.txt", "n").parent_path());
        info.name = name;
        info.uuid = "uuid-" + name;
        return info;
    }

    std::vector<std::string> names() {
        std::vector<std::string> names;
        // The expectations, such as Music listed before Projects even though Projects was added
        // first, rely on the model listing drives by name.
        for (const Drive& drive : model->drives()) names.push_back(drive.name + " " + drive.color);
        return names;
    }
};

TEST_F(DriveCommandsTest, AnAddedFolderIsCataloguedSelectedAndAnnounced) {
    // Duplicates are switched on first, so the test can see that adding a folder turns them off
    // again.
    model->setShowDuplicates(true);
    model->addFolder(dir.write("Projects/plan.txt", "p").parent_path());
    settle();
    EXPECT_EQ(model->toast(), QStringLiteral("Cataloguing Projects…"));
    EXPECT_EQ(names(), std::vector<std::string>{"Projects purple"});
    EXPECT_EQ(model->selectedDriveId(), model->drives().front().id);
    EXPECT_FALSE(model->showDuplicates());
}

TEST_F(DriveCommandsTest, AFolderMovedAwayAndBackIsNoticedWhenTheApplicationComesForward) {
    const fs::path folder = dir.write("Projects/plan.txt", "p").parent_path();
    model->addFolder(folder);
    settle();
    ASSERT_EQ(model->drives().size(), 1u);
    ASSERT_TRUE(model->drives().front().isMounted);
    // The app is brought forward by emitting applicationStateChanged as active. The cast needs the
    // test program's application object to be a QGuiApplication.
    const auto comeForward = [] {
        auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        Q_EMIT application->applicationStateChanged(Qt::ApplicationActive);
    };

    // The folder is moved without telling the model, and only the next come-forward check should
    // notice.
    fs::rename(folder, dir.path() / "Elsewhere");
    comeForward();
    settle();
    EXPECT_FALSE(model->drives().front().isMounted);
    fs::rename(dir.path() / "Elsewhere", folder);
    comeForward();
    settle();
    EXPECT_TRUE(model->drives().front().isMounted);
}

TEST_F(DriveCommandsTest, EachAddedFolderGetsAColourOfItsOwn) {
    model->addFolder(dir.write("Projects/plan.txt", "p").parent_path());
    settle();
    model->addFolder(dir.write("Music/song.txt", "s").parent_path());
    settle();
    // Projects takes purple as the first folder, and Music then gets pink, the next free colour.
    EXPECT_EQ(names(), (std::vector<std::string>{"Music pink", "Projects purple"}));
}

TEST_F(DriveCommandsTest, TheHomeFolderIsNamedAfterTheComputer) {
    const fs::path home = dir.write("home/ada/.profile", "").parent_path();
    // HOME points at the fake home for this test only, so the model treats that folder as the home
    // folder.
    ScopedEnvironment homeVariable{"HOME", home.c_str()};
    model->addFolder(home);
    settle();
    const QString host = QSysInfo::machineHostName();
    // An empty host name falls back to "Computer".
    EXPECT_EQ(names(), std::vector<std::string>{(host.isEmpty() ? QStringLiteral("Computer") : host).toStdString() +
                                                " — Home purple"});
}

// A link picked is the folder it leads to: the home folder is named after the computer, and a
// folder catalogued already is that drive, not a second one.
TEST_F(DriveCommandsTest, ALinkPickedIsTheFolderItLeadsTo) {
    const fs::path home = dir.write("home/ada/.profile", "").parent_path();
    ScopedEnvironment homeVariable{"HOME", home.c_str()};
    const fs::path projects = dir.write("home/ada/Projects/plan.txt", "p").parent_path();
    fs::create_directory_symlink(home, dir.path() / "my home");
    fs::create_directory_symlink(projects, dir.path() / "work");
    model->addFolder(projects);
    settle();

    // "work" leads to the Projects folder that is already catalogued, so no second drive appears.
    model->addFolder(dir.path() / "work");
    settle();
    // "my home" leads to HOME, so it takes the home name and the next free colour, pink.
    model->addFolder(dir.path() / "my home");
    settle();
    const QString host = QSysInfo::machineHostName();
    const std::string homeName = (host.isEmpty() ? QStringLiteral("Computer") : host).toStdString() + " — Home";
    std::map<std::string, std::string> folders;
    // Each drive is keyed by name and colour and mapped to its stored folder, so a drive stored
    // under the link's own path would fail the match.
    for (const Drive& drive : model->drives()) folders[drive.name + " " + drive.color] = drive.folderPath.value_or("");
    EXPECT_EQ(folders, (std::map<std::string, std::string>{{"Projects purple", projects.string()},
                                                           {homeName + " pink", home.string()}}));
}

TEST_F(DriveCommandsTest, AFolderThatCannotBeReadSaysSo) {
    // Nothing is written at this path, so the add fails and leaves no drive behind.
    model->addFolder(dir.path() / "missing");
    settle();
    EXPECT_TRUE(model->drives().empty());
    EXPECT_EQ(model->toast(), QStringLiteral("Couldn't add missing: Permission denied"));
}

TEST_F(DriveCommandsTest, CatalogAnswerAddsTheVolumeOnceUnderTheGivenNameAndColour) {
    // ask() raises the onboarding question for the volume, and finishOnboarding answers it. The
    // second answer finds nothing pending, so only "Travel green" is added.
    model->ask(volume("Blue T7"));
    model->finishOnboarding("Travel", "green");
    EXPECT_EQ(model->onboarding(), std::nullopt) << "cleared before the manager is asked";
    model->finishOnboarding("Again", "red");
    settle();
    EXPECT_EQ(names(), std::vector<std::string>{"Travel green"});
    EXPECT_NE(model->selectedDriveId(), std::nullopt);
}

TEST_F(DriveCommandsTest, DontCatalogPutsTheVolumeOnTheIgnoreList) {
    const VolumeInfo t7 = volume("Blue T7");
    model->ask(t7);
    model->skipOnboarding();
    EXPECT_EQ(model->onboarding(), std::nullopt);
    settle();
    // settle lets the ignore write land before the check, which is made against the volume info
    // itself.
    EXPECT_TRUE(model->catalog().isIgnored(t7));
    // With nothing pending, a second skip must not fail.
    model->skipOnboarding();  // nothing pending: nothing more happens
}

TEST_F(DriveCommandsTest, TheSameDriveAnswerAttachesTheVolumeToTheKnownDrive) {
    const VolumeInfo t7 = volume("Blue T7");
    // refreshDrives and settle then bring the model's list in line with the row written straight
    // into the catalogue.
    const std::int64_t known = addDrive(model->catalog(), "Old T7");
    model->refreshDrives();
    settle();
    // The ambiguity pairs the new volume with the known drive and a score of 0.4. Answering true
    // says the volume is that drive, so the known row is mounted at the volume's path and no new
    // drive is added.
    model->ask(AppModel::Ambiguity{t7, *model->catalog().drive(known), 0.4});
    model->resolveAmbiguity(true, "", "red");
    EXPECT_EQ(model->ambiguity(), std::nullopt);
    settle();
    ASSERT_EQ(model->drives().size(), 1u);
    EXPECT_TRUE(model->drives().front().isMounted);
    EXPECT_EQ(model->drives().front().mountPath, t7.url.string());
}

TEST_F(DriveCommandsTest, TheNewDriveAnswerAddsASecondDrive) {
    const VolumeInfo t7 = volume("Blue T7");
    const std::int64_t known = addDrive(model->catalog(), "Old T7");
    model->ask(AppModel::Ambiguity{t7, *model->catalog().drive(known), 0.4});
    // Answering false adds a new drive with the given name and colour. The row written by
    // addDrive, which sets no colour, is listed as blue.
    model->resolveAmbiguity(false, "New T7", "orange");
    settle();
    EXPECT_EQ(names(), (std::vector<std::string>{"New T7 orange", "Old T7 blue"}));
}

TEST_F(DriveCommandsTest, ForgettingTheSelectedDriveSelectsTheFirstLeft) {
    const std::int64_t alpha = addDrive(model->catalog(), "Alpha");
    const std::int64_t beta = addDrive(model->catalog(), "Beta");
    const std::int64_t gamma = addDrive(model->catalog(), "Gamma");
    model->refreshDrives();
    settle();
    model->setSelectedDriveId(beta);
    // Forgetting gamma leaves beta selected. Forgetting the selected beta then moves the selection
    // to alpha, the first drive left.
    model->forget(*model->catalog().drive(gamma));
    settle();
    EXPECT_EQ(model->selectedDriveId(), beta) << "another drive's removal keeps the selection";
    model->forget(*model->catalog().drive(beta));
    settle();
    EXPECT_EQ(model->selectedDriveId(), alpha);
    EXPECT_EQ(names(), std::vector<std::string>{"Alpha blue"});
}

} // namespace
} // namespace pebblenook::test
