/*
 * Drives the search panel and the preview through a list of steps, each an action, a wait,
 * optional checks and an optional settled test. run performs a step's action, then a timer calls
 * checkWhenSettled after waitMs, which polls until settled holds or settleMs has passed, runs the
 * checks and moves to the next step. Checks append PASS or FAIL lines; after the last step the
 * lines are written, finished is emitted and the object deletes itself. The steps act on the
 * delegate's panel and the shared QuickLook in the order the constructor lists them.
 */
#include "Pebblenook/DevTools/PanelSelfTest.hpp"

#include "Pebblenook/PebblenookApp/AppDelegate.hpp"
#include "Pebblenook/PebblenookApp/QuickLook.hpp"
#include "Pebblenook/PebblenookApp/SearchPanel.hpp"
#include "PebblenookCore/Platform/DesktopWorkspace.hpp"
#include "PebblenookCore/Platform/PrivateTempFolder.hpp"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace pebblenook::app {

namespace {

const std::vector<PreviewCandidate>& candidates() {
    // Entries 1 and 3 have no file and 2 and 4 do, so selecting 4 tests that the index counts only
    // entries with a file, and selecting 3 tests the no-preview case.
    static const std::vector<PreviewCandidate> list = {
        {1, std::nullopt, {}}, {2, "/tmp/a.jpg", {}}, {3, std::nullopt, {}}, {4, "/tmp/b.jpg", {}}};
    return list;
}

} // namespace

bool PanelSelfTest::requested(const char* value, bool screenshotMode) {
    // Screenshot mode wins even when the variable says "panel"; a null value is never a request.
    return !screenshotMode && value && std::strcmp(value, "panel") == 0;
}

void PanelSelfTest::start(AppDelegate& delegate, std::filesystem::path output) {
    // Owned by the delegate until it has written its file.
    auto* test = new PanelSelfTest(delegate, std::move(output));
    test->run(0);
}

PanelSelfTest::PanelSelfTest(AppDelegate& delegate, std::filesystem::path output)
    : QObject(&delegate), delegate_(delegate), output_(std::move(output)) {
    const auto toggle = [this] { delegate_.toggleSearchPanel(); };
    const auto hidden = [this] { return !panelVisible(); };
    // The first step does nothing for three seconds so the application can finish starting. A step
    // with a settled test is checked at its wait if already settled, otherwise polled every 50 ms;
    // a toggle step with wait 400 is thus checked at the latest about 10.4 s after the toggle. The
    // checks add up to 13 lines, matching lineCount.
    steps_ = {
        {[] {}, 3000, {}},
        {[] { QuickLook::shared().set(candidates(), std::optional<std::int64_t>(4)); }, 0,
         [this] {
             const auto& look = QuickLook::shared();
             // With id 4 selected, entries 1 and 3 are skipped, leaving two paths, and b.jpg sits
             // at index 1 rather than at its place 3 in the candidate list.
             check(look.items() == std::vector<std::filesystem::path>{"/tmp/a.jpg", "/tmp/b.jpg"} && look.index() == 1,
                   "Quick Look picks the selected file past entries with no preview");
         }},
        {[] { QuickLook::shared().set(candidates(), std::optional<std::int64_t>(3)); }, 0,
         [this] {
             check(QuickLook::shared().items().empty(),
                   "Quick Look shows nothing, not another file, when the selected entry has no preview");
         }},
        {[this] { openOtherApplication(); }, 2000,
         [this] {
             check(QGuiApplication::applicationState() != Qt::ApplicationActive,
                   "Pebblenook is in the background before the shortcut");
         },
         [] { return QGuiApplication::applicationState() != Qt::ApplicationActive; }},
        {toggle, 400, [this] { check(panelVisible(), "opens from another app"); }, [this] { return panelVisible(); }},
        {[] {}, 2000, [this] { check(panelVisible(), "still open 2 seconds later"); }},
        {[this] { pressEscape(); }, 400, [this] { check(!panelVisible(), "Escape closes it (cursor in the search field)"); },
         hidden},
        twoMoves(toggle, [this] { delegate_.focusLibrary(); }, 1000,
                 [this] { check(!panelVisible(), "clicking the library window hides it"); }, hidden),
        twoMoves(toggle,
                 [this] {
                     // panelVisible is false whether closing leaves the panel hidden or gone, so
                     // either passes the check.
                     if (SearchPanel* panel = delegate_.searchPanel()) panel->window().close();
                 },
                 400, [this] { check(!panelVisible(), "its close button hides it"); }, hidden),
        twoMoves(toggle,
                 [this] {
                     // The test picture goes straight to the preview, so it opens on a known file
                     // whatever the panel shows.
                     QuickLook::shared().setItems({picture_}, 0);
                     QuickLook::shared().toggle();
                 },
                 1500,
                 [this] {
                     check(QuickLook::shared().isVisible(), "Quick Look opens from it");
                     check(panelVisible(), "search box stays while Quick Look is up");
                 },
                 [] { return QuickLook::shared().isVisible(); }),
        {[] { QuickLook::shared().toggle(); }, 1000,
         [this] { check(panelVisible(), "search box still there after Quick Look closes"); }},
        {[this] { pressEscape(); }, 400, [this] { check(!panelVisible(), "Escape closes it after Quick Look"); }, hidden},
        twoMoves(toggle, [this] { openOtherApplication(); }, 2000,
                 [this] { check(!panelVisible(), "switching to another app hides it"); }, hidden),
    };
    // The picture handed to the preview: one of our own, as no system picture is sure to exist.
    try {
        // If the temp folder path throws, the catch substitutes a path that cannot exist, so the
        // steps still have a path to hand to the preview.
        picture_ = platform::PrivateTempFolder::path() / "pn-selftest.png";
        QImage image(320, 200, QImage::Format_RGB888);
        image.fill(QColor(70, 110, 160));
        image.save(QString::fromStdString(picture_.string()));
    } catch (const std::exception&) {
        picture_ = "/nonexistent/pn-selftest.png";
    }
}

PanelSelfTest::Step PanelSelfTest::twoMoves(std::function<void()> first, std::function<void()> second, int waitMs,
                                            std::function<void()> checks, std::function<bool()> settled) {
    // The second move runs a second after the first; the checks wait `waitMs` after it.
    auto afterSecond = std::make_shared<std::function<void()>>(std::move(checks));
    // The step's wait of 1000 + waitMs is measured from the first move: with waitMs 400, the
    // second move fires at 1000 ms and the checks at 1400 ms, 400 after it.
    return {[this, first = std::move(first), second = std::move(second), afterSecond] {
                first();
                QTimer::singleShot(1000, this, second);
            },
            1000 + waitMs, [afterSecond] { (*afterSecond)(); }, std::move(settled)};
}

void PanelSelfTest::run(std::size_t step) {
    // Reaching size() means every step has run; deleteLater is used because run is reached from
    // inside this object's own timer callbacks.
    if (step == steps_.size()) {
        write(lines_, output_);
        Q_EMIT finished(lines_);
        deleteLater();
        return;
    }
    steps_[step].action();
    QTimer::singleShot(steps_[step].waitMs, this, [this, step] { checkWhenSettled(step, 0); });
}

void PanelSelfTest::checkWhenSettled(std::size_t step, int waitedMs) {
    const Step& current = steps_[step];
    // A step without a settled test is checked as soon as waitMs ends; one with a test is checked
    // once it holds or settleMs has passed, so a slow window manager yields FAIL lines, not a
    // hang.
    if (current.settled && !current.settled() && waitedMs < settleMs) {
        QTimer::singleShot(settlePollMs, this, [this, step, waitedMs] { checkWhenSettled(step, waitedMs + settlePollMs); });
        return;
    }
    // The checks run before the next step's action, so each check sees the state its own step
    // left.
    if (current.checks) current.checks();
    run(step + 1);
}

void PanelSelfTest::check(bool passed, const char* text) {
    // Two spaces separate the verdict from the text, e.g. "PASS  opens from another app".
    lines_ << QStringLiteral("%1  %2").arg(passed ? "PASS" : "FAIL", QString::fromUtf8(text));
}

// A panel that does not exist counts as not visible.
bool PanelSelfTest::panelVisible() const { return delegate_.searchPanel() && delegate_.searchPanel()->isVisible(); }

void PanelSelfTest::pressEscape() {
    SearchPanel* panel = delegate_.searchPanel();
    if (!panel) return;
    QWidget& window = panel->window();
    // Escape goes to the focused widget, as a real key press would, and to the window itself when
    // nothing has focus.
    QWidget* target = window.focusWidget() ? window.focusWidget() : &window;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
    QApplication::sendEvent(target, &press);
}

void PanelSelfTest::openOtherApplication() {
    // The file manager on the home folder: the desktop's usual other application.
    platform::DesktopWorkspace().open(QDir::homePath().toStdString());
}

bool PanelSelfTest::write(const QStringList& lines, const std::filesystem::path& output) {
    const std::string text = lines.join(QLatin1Char('\n')).toStdString();
    // The fixed name sits in a shared folder: written beside it and renamed over
    // it, never through a link someone planted there.
    const std::filesystem::path partial = output.string() + ".partial-" + std::to_string(::getpid());
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    // rename swaps in the whole result in one step; after a short write or a failed rename the
    // partial file is removed and nothing replaces the old result.
    if (!written || ::rename(partial.c_str(), output.c_str()) != 0) {
        ::unlink(partial.c_str());
        return false;
    }
    return true;
}

} // namespace pebblenook::app
