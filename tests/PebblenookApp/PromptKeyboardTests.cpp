// The new-drive question at the keyboard of a desktop: an X server with openbox as its
// window manager and the server's own key repeat, the application object with its windows
// and its launch, and cards plugged in by hand. Each test runs its body in a copy of this
// program of its own, on a display of its own.
#include "AppModel/AppModelFixture.hpp"
#include "AppSupport/HandPluggedVolumes.hpp"
#include "XServer.hpp"

#include "Pebblenook/PebblenookApp/AppDelegate.hpp"
#include "Pebblenook/PebblenookApp/Help.hpp"
#include "Pebblenook/PebblenookApp/NewDrivePrompt.hpp"
#include "Pebblenook/PebblenookApp/PebblenookApp.hpp"

#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <stdexcept>

namespace pebblenook::test {
namespace {

// Set for the children, which run the bodies of the tests below.
constexpr const char* childVariable = "PEBBLENOOK_TEST_PROMPT_KEYBOARD";

// Addresses the application opens, caught instead of a browser.
class OpenedLinks : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls << url; }
};

class PromptKeyboard : public AppModelTest {
protected:
    // Only there so that a failure ends the test rather than hangs it.
    static constexpr int limitMs = 120'000;

    std::shared_ptr<HandPluggedVolumes> plugged = std::make_shared<HandPluggedVolumes>();
    std::unique_ptr<app::PebblenookApp> app;
    OpenedLinks links;
    int cards = 0;
    int desktops = 4;

    void SetUp() override {
        if (!std::getenv(childVariable)) GTEST_SKIP() << "runs only as the child of PromptKeyboardOnADesktop";
        QDesktopServices::setUrlHandler(app::Help::url().scheme(), &links, "open");
    }

    void TearDown() override {
        QDesktopServices::unsetUrlHandler(app::Help::url().scheme());
        if (!app) return;
        app->model().manager().waitUntilIdle();
        app->model().waitForReads();
        app.reset();
    }

    // A first launch: the catalogue is new. The library window comes up first, as it does.
    void launch() {
        auto settings = options();
        settings.volumes = plugged;
        app = std::make_unique<app::PebblenookApp>(makeModel(std::move(settings)));
        app->libraryWindow().show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&app->libraryWindow(), limitMs));
    }

    // A card of its own size and files, so that none looks like a drive catalogued before it.
    void plugIn(const std::string& name) {
        dir.write("cards/" + name + "/" + name + ".txt", "x");
        VolumeInfo card = HandPluggedVolumes::card(dir / "cards" / name, name, "uuid-" + name);
        card.totalBytes = std::int64_t(++cards) * 100'000'000'000;
        plugged->plugIn(card);
    }

    // The application's one new-drive panel, made with its windows.
    app::NewDrivePrompt& prompt() const {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* prompt = qobject_cast<app::NewDrivePrompt*>(window)) return *prompt;
        }
        throw std::logic_error("the application has no new-drive panel");
    }

    QLineEdit* field() const {
        for (QLineEdit* field : prompt().findChildren<QLineEdit*>()) {
            if (field->isVisibleTo(&prompt())) return field;
        }
        return nullptr;
    }

    // The card whose question is on screen with the keyboard in its name field; empty when none is.
    std::string onScreen() const {
        const auto& volume = app->model().onboarding();
        const bool keyboard = prompt().isVisible() && QGuiApplication::focusWindow() == prompt().windowHandle() &&
                              QApplication::focusWidget() == field();
        return volume && keyboard ? volume->name : std::string();
    }
    bool asking(const std::string& name) const { return onScreen() == name; }

    // Every card plugged in so far is asked about: one question on screen, the others waiting.
    void settle() {
        app->model().manager().waitUntilIdle();
        QCoreApplication::sendPostedEvents();
        app->model().waitForReads();
    }

    std::vector<std::string> driveNames() const {
        std::vector<std::string> names;
        for (const Drive& drive : app->model().drives()) names.push_back(drive.name);
        std::sort(names.begin(), names.end());
        return names;
    }

    static bool xdotool(const QStringList& arguments) {
        return runTool(QStringLiteral("xdotool"), arguments, QProcessEnvironment::systemEnvironment()).has_value();
    }

    // The window manager has done all that was asked of it before: it takes requests in
    // turn, and the number of desktops asked for last shows when it has got to that one.
    void windowManagerSettled() {
        desktops = desktops == 4 ? 3 : 4;
        ASSERT_TRUE(xdotool({QStringLiteral("set_num_desktops"), QString::number(desktops)}));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return runTool(QStringLiteral("xdotool"), {QStringLiteral("get_num_desktops")},
                               QProcessEnvironment::systemEnvironment()) == std::to_string(desktops) + "\n";
            },
            limitMs));
    }

    // Typed on the keyboard of the X server, as the user types: `typed` reaches the question on
    // screen, or the keyboard is elsewhere.
    void typeName(const QString& typed) {
        ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), typed}));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return !prompt().isVisible() || QGuiApplication::focusWindow() != prompt().windowHandle() ||
                       (field() && field()->text() == typed);
            },
            limitMs));
        ASSERT_NE(field(), nullptr);
        ASSERT_EQ(field()->text().toStdString(), typed.toStdString()) << "the name went elsewhere";
    }
};

// Asked about a card while the welcome comes up, and about the next with the welcome on
// screen: either way the name typed, its spaces and its Return go to the question, and
// Ctrl+Q quits from it.
TEST_F(PromptKeyboard, AtAFirstLaunchTheQuestionHasTheKeyboardBesideTheWelcome) {
    ASSERT_NO_FATAL_FAILURE(launch());
    plugIn("FIRST CARD");
    ASSERT_TRUE(QTest::qWaitFor([&] { return asking("FIRST CARD"); }, limitMs));
    app->delegate().applicationDidFinishLaunching();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->delegate().welcomePanel(); }, limitMs));
    QWidget& welcome = *app->delegate().welcomePanel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&welcome, limitMs));
    ASSERT_NO_FATAL_FAILURE(windowManagerSettled());
    ASSERT_NO_FATAL_FAILURE(typeName(QStringLiteral("first card typed")));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return driveNames() == std::vector<std::string>{"first card typed"}; }, limitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !prompt().isVisible(); }, limitMs));

    plugIn("SECOND CARD");
    ASSERT_TRUE(QTest::qWaitFor([&] { return asking("SECOND CARD"); }, limitMs));
    ASSERT_NO_FATAL_FAILURE(windowManagerSettled());
    ASSERT_NO_FATAL_FAILURE(typeName(QStringLiteral("second card typed")));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return driveNames() == std::vector<std::string>{"first card typed", "second card typed"}; }, limitMs));
    EXPECT_TRUE(welcome.isVisible()) << "Return went to the welcome";
    EXPECT_TRUE(links.urls.isEmpty()) << "Space pressed the welcome's help button";

    // With no question on screen the welcome, asked for again, takes the keyboard itself.
    welcome.hide();
    app->delegate().showWelcome();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&welcome, limitMs));
    // Its keys reach the sheet's controls once one of them has the focus, which Qt gives a
    // moment after the window is active; a key pressed before goes to the bare window.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QApplication::focusWidget() && welcome.isAncestorOf(QApplication::focusWidget()); }, limitMs));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !welcome.isVisible(); }, limitMs)) << "Return closes it";

    plugIn("THIRD CARD");
    ASSERT_TRUE(QTest::qWaitFor([&] { return asking("THIRD CARD"); }, limitMs));
    bool quit = false;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &prompt(), [&] { quit = true; });
    // Taken by the event loop below; should nothing quit, the loop ends of its own.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")}));
    QTimer::singleShot(limitMs, qApp, [] { QCoreApplication::exit(2); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(quit) << "Ctrl+Q did not quit";
}

// Return held down on the first of several questions, with the server repeating it: that one
// is answered, and each question after it waits for keys of its own.
TEST_F(PromptKeyboard, AHeldReturnAnswersOnlyTheQuestionOnScreen) {
    ASSERT_NO_FATAL_FAILURE(launch());
    std::vector<std::string> expected;
    for (const int waiting : {2, 3}) {
        SCOPED_TRACE(waiting);
        std::set<std::string> unanswered;
        for (int i = 1; i <= waiting; ++i) {
            const std::string name = "HELD " + std::to_string(waiting) + "-" + std::to_string(i);
            plugIn(name);
            unanswered.insert(name);
        }
        settle();
        ASSERT_TRUE(QTest::qWaitFor([&] { return unanswered.count(onScreen()) > 0; }, limitMs));
        unanswered.erase(onScreen());
        expected.push_back(app->model().onboarding()->name);
        ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("Return")}));
        QTest::qWait(2000);  // the user's hold, not a wait for the program
        ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("Return")}));
        std::sort(expected.begin(), expected.end());
        while (!unanswered.empty()) {
            // Typed after the release: once it shows, every repeat of the held key was taken.
            // The next question shows as the answer before it is given.
            ASSERT_TRUE(QTest::qWaitFor([&] { return app->model().onboarding().has_value(); }, limitMs));
            const auto& volume = app->model().onboarding();
            const QString typed = QString::fromStdString(volume->name).toLower() + QStringLiteral(" typed");
            ASSERT_NO_FATAL_FAILURE(typeName(typed));
            EXPECT_EQ(unanswered.count(onScreen()), 1u) << "the question on screen waits for its own keys";
            EXPECT_EQ(driveNames(), expected) << "no other question was answered";
            unanswered.erase(onScreen());
            ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
            expected.push_back(typed.toStdString());
            std::sort(expected.begin(), expected.end());
            EXPECT_TRUE(QTest::qWaitFor([&] { return driveNames() == expected; }, limitMs));
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return !prompt().isVisible(); }, limitMs));
    }
}

class PromptKeyboardOnADesktop : public ::testing::Test {
protected:
    void runChild(const char* test) {
        if (std::getenv(childVariable)) GTEST_SKIP() << "the child runs only its own test";
        XServer server{XServer::Display::anyFree};
        if (server.absent()) GTEST_SKIP() << "no X server: " << *server.absent();
        if (!server.startWindowManager()) GTEST_SKIP() << "openbox is not installed or did not start";
        if (!server.repeatHeldKeys()) GTEST_SKIP() << "xset is not installed";
        QProcessEnvironment environment = server.session();
        environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
        // The X libraries keep caches to the end of the process; the windows are checked for
        // leaks by the offscreen tests.
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        const auto child = runTestChild(environment, QStringLiteral("PromptKeyboard.") + test, 400'000);
        ASSERT_TRUE(child.finished) << child.output;
        EXPECT_TRUE(child.passed) << child.output;
    }
};

TEST_F(PromptKeyboardOnADesktop, AtAFirstLaunchTheQuestionHasTheKeyboardBesideTheWelcome) {
    runChild("AtAFirstLaunchTheQuestionHasTheKeyboardBesideTheWelcome");
}

TEST_F(PromptKeyboardOnADesktop, AHeldReturnAnswersOnlyTheQuestionOnScreen) {
    runChild("AHeldReturnAnswersOnlyTheQuestionOnScreen");
}

} // namespace
} // namespace pebblenook::test

#include "PromptKeyboardTests.moc"
