/*
 * Tests the shared quick-look preview. It checks which candidates become items and where the
 * selection lands, and how the one preview window loads and titles content. It also checks where
 * the window goes beside the quick-search panel, how Escape and the panel's closing hide it, and
 * what PreviewContent reads from each kind of file. Every test works on the single
 * QuickLook::shared() object and its one window, which outlive each test. So a test that shows the
 * preview ends by hiding it and calling setItems({}, 0), and one puts the window's geometry back.
 * One test reruns this binary as a child under an X server with openbox.
 */
#include "AppFixture.hpp"
#include "XServer.hpp"

#include "Pebblenook/PebblenookApp/PreviewContent.hpp"
#include "Pebblenook/PebblenookApp/QuickLook.hpp"
#include "Pebblenook/PebblenookApp/QuickLookWindow.hpp"
#include "Pebblenook/PebblenookApp/SearchPanel.hpp"
#include "Pebblenook/SearchViews/SearchPanelView.hpp"
#include "Support/MediaFixtures.hpp"
#include "Support/PdfObjects.hpp"
#include "Support/TempDirectory.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QShortcut>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>

namespace pebblenook::test {
namespace {

using app::PreviewContent;
using app::QuickLook;
using Candidates = std::vector<app::PreviewCandidate>;

// Formats a rectangle as "x,y WxH", for example QRect(10, 20, 300, 200) gives "10,20 300x200", so
// placements compare as strings and print readably in failure messages.
QString rectText(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// A candidate is {id, optional path, name}, and only those with a path become items. {1,/a},
// {2,none}, {3,/c} gives items /a and /c, and selecting id 3 puts the index at 1, its place among
// the items with a file.
TEST(QuickLook, TheSelectedCandidateIsShownAmongThoseWithAFile) {
    QuickLook& look = QuickLook::shared();
    const Candidates candidates = {{1, "/a", "a.jpg"}, {2, std::nullopt, "b.jpg"}, {3, "/c", "c.jpg"}};
    look.set(candidates, std::optional<std::int64_t>(3));
    EXPECT_EQ(look.items(), (std::vector<std::filesystem::path>{"/a", "/c"}));
    EXPECT_EQ(look.index(), 1u);
    // Selecting a candidate without a file (2), an unknown id (9) or nothing leaves no items at
    // all, not just the other files, and the index at 0.
    for (const std::optional<std::int64_t> selected : {std::optional<std::int64_t>(2), std::optional<std::int64_t>(9),
                                                       std::optional<std::int64_t>()}) {
        look.set(candidates, selected);
        EXPECT_TRUE(look.items().empty());
        EXPECT_EQ(look.index(), 0u);
    }
    // setItems clamps the index to the last item: 7 among three paths gives 2, and with no items
    // it gives 0.
    look.setItems({"/a", "/b", "/c"}, 7);
    EXPECT_EQ(look.index(), 2u);
    look.setItems({}, 5);
    EXPECT_EQ(look.index(), 0u);
    // With no items, toggling shows no window.
    look.toggle();
    EXPECT_FALSE(look.isVisible()) << "nothing to preview: a beep, no window";
}

// Uses a real picture and a text file so that loading, the title taken from the selected candidate
// and showing without activation are all exercised on the real window.
TEST(QuickLook, ThePreviewWindowFollowsTheSelectionAndHidesOnToggle) {
    TempDirectory dir("pebblenook-look");
    QImage red(40, 20, QImage::Format_RGB888);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString((dir / "red.png").string())));
    const auto notes = dir.write("notes.txt", "shopping list\n");

    QuickLook& look = QuickLook::shared();
    look.set(Candidates{{1, dir / "red.png", "red.png"}, {2, notes, "notes.txt"}}, std::optional<std::int64_t>(1));
    look.toggle();
    ASSERT_TRUE(look.isVisible());
    app::QuickLookWindow* window = look.window();
    // The picture is read off the main thread, so the test polls for it for up to 60 seconds
    // instead of checking at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->content().picture.isNull(); }, 60'000))
        << "the picture, read on the thread pool";
    EXPECT_EQ(window->windowTitle(), "red.png");
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating)) << "the list behind keeps the keyboard";
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Up to 40 pixels of Manhattan distance from the available area's centre still counts as
    // centred.
    EXPECT_LE((window->geometry().center() - screen.center()).manhattanLength(), 40) << "first shown mid-screen";

    // The same candidates with id 2 selected swap the shown content to the text file without
    // another toggle.
    look.set(Candidates{{1, dir / "red.png", "red.png"}, {2, notes, "notes.txt"}}, std::optional<std::int64_t>(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->content().text == "shopping list\n"; }, 60'000));
    // A stored preview stands for a file of an away drive: the window names the file.
    look.set(Candidates{{1, dir / "red.png", "beach.heic"}}, std::optional<std::int64_t>(1));
    // The title is the candidate's name, not the path's file name: the png is shown under the name
    // beach.heic.
    EXPECT_EQ(window->windowTitle(), "beach.heic");
    look.toggle();
    EXPECT_FALSE(look.isVisible());
    // Clears the shared items so later tests start with nothing to preview.
    look.setItems({}, 0);
}

// Ctrl+Y in the quick-search panel: the preview goes beside the panel, not over its results.
TEST(QuickLook, AShownPanelKeepsThePreviewBesideIt) {
    // The panel spans x 300 to 980 and y 74 to 534, leaving 300 px to the left, 300 px to the
    // right, 74 px above and 266 px below. None of these fits 720x540, so beside() must shrink the
    // preview, keep its 4:3 ratio within 0.02 and stay at least QuickLook::smallest.
    const QRect laptop(0, 0, 1280, 800);
    const QRect panel(300, 74, 680, 460);  // where the panel opens on it
    const auto place = QuickLook::beside(laptop, panel, QSize(720, 540));
    ASSERT_TRUE(place);
    EXPECT_FALSE(place->intersects(panel));
    EXPECT_TRUE(laptop.contains(*place));
    EXPECT_GE(place->width(), QuickLook::smallest.width());
    EXPECT_NEAR(double(place->width()) / place->height(), 720.0 / 540.0, 0.02);

    // The window manager's title bar and borders count: the framed preview stays on the
    // screen and off the framed panel.
    const QMargins frame(1, 20, 1, 5);
    // The framed panel is the 680x460 client grown by the margins: 1+680+1 = 682 wide and 20+460+5
    // = 485 tall.
    const QRect framedPanel(300, 74, 682, 485);
    // With a frame given, the returned rectangle is treated as the framed one: it must fit on the
    // screen whole, while its client part, with the margins removed, must still be at least
    // smallest tall.
    const auto framed = QuickLook::beside(laptop, framedPanel, QSize(720, 540), frame);
    ASSERT_TRUE(framed);
    EXPECT_TRUE(laptop.contains(*framed)) << framed->bottom();
    EXPECT_FALSE(framed->intersects(framedPanel));
    EXPECT_GE(framed->marginsRemoved(frame).height(), QuickLook::smallest.height());

    // On 2560x1440 the panel at x 940 leaves 940 px on either side, more than 720, so the preview
    // keeps its full 720x540.
    const QRect wide(0, 0, 2560, 1440);
    const auto full = QuickLook::beside(wide, QRect(940, 317, 680, 460), QSize(720, 540));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->size(), QSize(720, 540)) << "room enough: the preview keeps its size";
    EXPECT_FALSE(full->intersects(QRect(940, 317, 680, 460)));

    // On 800x600 this panel leaves 60 px left and right and 70 px above and below, so beside()
    // returns nothing.
    EXPECT_FALSE(QuickLook::beside(QRect(0, 0, 800, 600), QRect(60, 70, 680, 460), QSize(720, 540)))
        << "no side has room: the preview stays where it was";
}

// The preview takes no keyboard: Escape pressed in the window that has it closes the
// preview first, before that window's own Escape; the next Escape is the window's again.
TEST(QuickLook, EscapeWhereverTheKeyboardIsClosesThePreviewFirst) {
    TempDirectory dir("pebblenook-look");
    const auto notes = dir.write("notes.txt", "shopping list\n");
    // A plain window with a focused line edit and its own Escape shortcut takes the keyboard;
    // windowEscapes counts how often that shortcut fires.
    QWidget window;
    auto* field = new QLineEdit(&window);
    int windowEscapes = 0;
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
    QObject::connect(escape, &QShortcut::activated, [&] { ++windowEscapes; });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();

    QuickLook& look = QuickLook::shared();
    look.set(Candidates{{1, notes, "notes.txt"}}, std::optional<std::int64_t>(1));
    look.toggle();
    ASSERT_TRUE(look.isVisible());
    // The first Escape, typed into the field, must hide the preview and must not reach the
    // window's shortcut.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(look.isVisible());
    EXPECT_EQ(windowEscapes, 0);
    // With the preview gone, the same key reaches the window's own shortcut.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(windowEscapes, 1);
    look.setItems({}, 0);
}

// The preview of the panel's results goes when the panel goes, however it is closed.
TEST_F(AppShellTest, ThePreviewClosesWithTheQuickSearchPanel) {
    TempDirectory files("pebblenook-look");
    const auto notes = files.write("notes.txt", "shopping list\n");
    const auto model = makeModel();
    app::SearchPanel panel(*model);
    QuickLook& look = QuickLook::shared();
    // Shows the panel, waits for it to be active, then opens the preview of one text file and
    // returns whether it is visible; reused after each way of closing.
    const auto showBoth = [&] {
        panel.show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&panel.window()));
        look.set(Candidates{{1, notes, "notes.txt"}}, std::optional<std::int64_t>(1));
        look.toggle();
        return look.isVisible();
    };
    ASSERT_TRUE(showBoth());
    // Hiding the panel directly must hide the preview too.
    panel.hide();
    EXPECT_FALSE(look.isVisible()) << "hidden with the panel";

    // Escape closes the preview first, then the panel.
    ASSERT_TRUE(showBoth());
    // In the panel's search field, the first Escape closes only the preview and the second closes
    // the panel.
    QTest::keyClick(&panel.content().searchField(), Qt::Key_Escape);
    EXPECT_FALSE(look.isVisible());
    EXPECT_TRUE(panel.isVisible());
    QTest::keyClick(&panel.content().searchField(), Qt::Key_Escape);
    EXPECT_FALSE(panel.isVisible());
    look.setItems({}, 0);
}

// The panel moves and shrinks the one preview window to keep it off its results; the
// library's Space opens it where the library had it, not where the panel left it.
TEST_F(AppShellTest, APreviewFromTheLibraryOpensWhereTheLibraryLastHadIt) {
    TempDirectory files("pebblenook-look");
    const auto notes = files.write("notes.txt", "shopping list\n");
    const auto model = makeModel();
    QuickLook& look = QuickLook::shared();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The library is a plain widget sized to half the screen; a preview opened while it is active
    // counts as the library's.
    QWidget library;
    library.resize(screen.size() / 2);
    app::SearchPanel panel(*model);

    // Activates the given window, opens the notes preview from it and returns the window's
    // position and size as text, built from pos() and size() so the client placement is compared.
    const auto previewFrom = [&](QWidget& window) {
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        look.set(Candidates{{1, notes, "notes.txt"}}, std::optional<std::int64_t>(1));
        look.toggle();
        EXPECT_TRUE(look.isVisible());
        return rectText(QRect(look.window()->pos(), look.window()->size())).toStdString();
    };
    // Shrinks the panel to its minimum size at the screen's top-left so the room below takes only
    // a small preview. It checks that the preview avoids the panel's frame, then hides the panel,
    // which must also hide the preview.
    const auto fromPanel = [&] {
        panel.show();
        // Dragged to the top of the screen at its smallest: the room below it takes a small preview.
        panel.window().resize(panel.window().minimumSize());
        panel.window().move(screen.topLeft());
        const std::string place = previewFrom(panel.window());
        const QRect shown(look.window()->pos(), look.window()->size());
        EXPECT_FALSE(shown.intersects(panel.window().frameGeometry())) << "beside the panel";
        panel.hide();
        EXPECT_FALSE(look.isVisible());
        return place;
    };
    // Toggles the preview closed after opening it, so the next turn starts hidden.
    const auto fromLibrary = [&] {
        const std::string place = previewFrom(library);
        look.toggle();
        return place;
    };

    // The panel's turn comes first, so the window has already been moved and shrunk by the panel
    // when the library first opens it.
    const std::string beside = fromPanel();
    ASSERT_LT(look.window()->size().width(), app::QuickLookWindow::width) << "the panel shrank the preview";
    // Expected for the library's first preview: QuickLookWindow's full width and height, centred
    // on the available area, whatever the panel did to it.
    QRect centred(QPoint(), QSize(app::QuickLookWindow::width, app::QuickLookWindow::height));
    centred.moveCenter(screen.center());
    EXPECT_EQ(fromLibrary(), rectText(centred).toStdString()) << "the library's first preview: centred at full size";

    // The user moves and sizes the library's preview; the panel's turn leaves that alone.
    previewFrom(library);
    // A place 30,40 from the screen's corner at 500x400 marks the user's choice. After the panel's
    // turn, which must get the same place as before, the library's preview must return exactly
    // there.
    const QRect left(screen.topLeft() + QPoint(30, 40), QSize(500, 400));
    look.window()->resize(left.size());
    look.window()->move(left.topLeft());
    look.toggle();
    EXPECT_EQ(fromPanel(), beside);
    EXPECT_EQ(fromLibrary(), rectText(left).toStdString());

    // The one preview window outlives the test: the next finds it centred, as it began.
    previewFrom(library);
    // Puts the shared window back centred at full size, as the earlier expectation of a first
    // preview needs.
    look.window()->resize(centred.size());
    look.window()->move(centred.topLeft());
    look.toggle();
    look.setItems({}, 0);
}

// Set for the child below, which runs in a process of its own on an X server with openbox.
constexpr const char* desktopChild = "PEBBLENOOK_TEST_PREVIEW_ON_DESKTOP";

// Runs only as the child process started by QuickLookOnADesktop with desktopChild set, where
// openbox gives the windows real frames and xdotool sends real key events.
TEST_F(AppShellTest, PreviewChildBesideThePanelUnderAWindowManager) {
    if (!std::getenv(desktopChild)) GTEST_SKIP() << "runs only as the child of the desktop preview test";
    TempDirectory files("pebblenook-look");
    const auto notes = files.write("notes.txt", "shopping list\n");
    const auto model = makeModel();
    app::SearchPanel panel(*model);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel.window(), 20000));
    QWidget& frame = panel.window();
    // Until the window manager adds a frame, frameGeometry equals geometry, and the placement
    // checks below would not see the borders.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.frameGeometry() != frame.geometry(); }, 20000)) << "openbox framed it";

    QuickLook& look = QuickLook::shared();
    look.set(Candidates{{1, notes, "notes.txt"}}, std::optional<std::int64_t>(1));
    look.toggle();
    ASSERT_TRUE(look.isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(look.window(), 20000));
    EXPECT_TRUE(panel.isVisible()) << "the panel stays while its preview shows";
    const QRect available = frame.screen()->availableGeometry();
    const auto framed = [&] { return look.window()->frameGeometry() != look.window()->geometry(); };
    ASSERT_TRUE(QTest::qWaitFor(framed, 20000)) << "openbox framed the preview";
    // Polled for up to five seconds rather than checked once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return available.contains(look.window()->frameGeometry()); }, 5000))
        << "the preview's frame stays on the screen: " << qPrintable(rectText(look.window()->frameGeometry()))
        << " within " << qPrintable(rectText(available));
    EXPECT_FALSE(look.window()->frameGeometry().intersects(frame.frameGeometry()))
        << "beside the panel: " << qPrintable(rectText(look.window()->frameGeometry())) << " beside "
        << qPrintable(rectText(frame.frameGeometry())) << " client " << qPrintable(rectText(look.window()->geometry()));

    // A real Escape, typed where the keyboard is (the panel), closes the preview only.
    ASSERT_TRUE(runTool("xdotool", {"key", "Escape"}, QProcessEnvironment::systemEnvironment()));
    // xdotool types Escape through the X server into the focused window, the panel, so the preview
    // closes and the panel stays.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !look.isVisible(); }, 20000));
    EXPECT_TRUE(panel.isVisible());
    // Reopened so that the next step can check the preview closing together with the panel.
    look.toggle();
    ASSERT_TRUE(look.isVisible());
    ASSERT_TRUE(runTool("xdotool", {"key", "ctrl+w"}, QProcessEnvironment::systemEnvironment()));
    // ctrl+w, typed the same way, must close the panel and the preview with it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel.isVisible() && !look.isVisible(); }, 20000))
        << "the preview closes with the panel";
    look.setItems({}, 0);
}

// Starts a private X server and openbox, then reruns this binary filtered to the child test with
// desktopChild set. It is skipped when either is missing, and inside the child so the child does
// not start itself again.
TEST(QuickLookOnADesktop, EscapeClosesThePreviewAndItClosesWithThePanel) {
    if (std::getenv(desktopChild)) GTEST_SKIP() << "the child runs only its own test";
    XServer server{XServer::Display::anyFree};
    if (server.absent()) GTEST_SKIP() << "no X server: " << *server.absent();
    if (!server.startWindowManager()) GTEST_SKIP() << "openbox is not installed or did not start";
    QProcessEnvironment environment = server.session();
    environment.insert(QString::fromLatin1(desktopChild), QStringLiteral("1"));
    // The X libraries keep caches to the end of the process; the code under test is
    // checked for leaks by the offscreen tests.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    // The child gets up to 240 seconds, and its output is attached to any failure.
    const auto child =
        runTestChild(environment, QStringLiteral("AppShellTest.PreviewChildBesideThePanelUnderAWindowManager"), 240000);
    ASSERT_TRUE(child.finished) << child.output;
    EXPECT_TRUE(child.passed) << child.output;
}

TEST(PreviewContent, ReadsPicturesPagesFramesAndText) {
    TempDirectory dir("pebblenook-preview");
    // Makes one file of each kind: a 64x32 JPEG, a two-page PDF with 200x100 pages, a 96x64 clip,
    // UTF-8 Markdown and a binary blob.
    QImage blue(64, 32, QImage::Format_RGB888);
    blue.fill(Qt::blue);
    ASSERT_TRUE(blue.save(QString::fromStdString((dir / "photo.jpg").string())));
    dir.write("doc.pdf", assemblePDF({"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>"}));
    makeClip(dir / "clip.mp4", "96x64", "10", 20, {});
    dir.write("readme.md", "# Title\nnaïve café\n");
    // Built with an explicit length of 4 so the embedded zero byte is kept in the file.
    dir.write("blob.bin", std::string("\x01\x02\x00\x03", 4));

    const PreviewContent photo = PreviewContent::load(dir / "photo.jpg");
    EXPECT_EQ(photo.picture.size(), QSize(64, 32));
    const PreviewContent pdf = PreviewContent::load(dir / "doc.pdf");
    EXPECT_FALSE(pdf.picture.isNull());
    // A PDF shows a picture of its first page, with the page count in the caption.
    EXPECT_EQ(pdf.caption, "Page 1 of 2");
    const PreviewContent clip = PreviewContent::load(dir / "clip.mp4");
    EXPECT_EQ(clip.picture.size(), QSize(96, 64));
    // Text is decoded as UTF-8, so the accented letters come back intact.
    EXPECT_EQ(PreviewContent::load(dir / "readme.md").text, QString::fromUtf8("# Title\nnaïve café\n"));

    const struct {
        const char* file;
        const char* caption;
    } nothing[] = {
        {"blob.bin", "No preview for this kind of file."},
        {"missing.txt", "The file isn't there."},
        {"readme.md/..", "The file isn't there."},
    };
    // Each of these yields empty content and a caption saying why: an unknown kind, a missing
    // path, or a path through a regular file (readme.md/..), which counts as not there.
    for (const auto& c : nothing) {
        const PreviewContent content = PreviewContent::load(dir / c.file);
        EXPECT_TRUE(content.empty()) << c.file;
        EXPECT_EQ(content.caption, c.caption) << c.file;
    }
    // Unlike an unknown kind, a .png that isn't an image fails to read, so its caption says the
    // file can't be read.
    dir.write("broken.png", "not a picture at all");
    EXPECT_EQ(PreviewContent::load(dir / "broken.png").caption, "The file can't be read.");
}

// textLimit - 1 bytes of 'a' followed by the two-byte é put the limit between é's bytes. The
// loaded text must stop at textLimit - 1 characters, dropping the split é rather than keeping a
// broken or replacement character.
TEST(PreviewContent, ALongTextIsCutBeforeACharacterThatDoesNotFit) {
    TempDirectory dir("pebblenook-preview");
    // "é" is two bytes; the limit falls between them.
    std::string text(PreviewContent::textLimit - 1, 'a');
    text += "\xC3\xA9 and more";
    const auto file = dir.write("long.txt", text);
    const PreviewContent content = PreviewContent::load(file);
    // Not null: a text over the limit is cut, not dropped.
    ASSERT_FALSE(content.text.isNull());
    EXPECT_EQ(content.text.size(), qsizetype(PreviewContent::textLimit - 1));
}

} // namespace
} // namespace pebblenook::test
