/*
 * Places the window once per process and then keeps its frame. place either fits the saved frame
 * onto the screens there are now or, with nothing saved, gives a slightly inset frame and
 * maximizes; it then makes a WindowFiller, owned by the window, whose event filter saves on each
 * move, resize and state change. frameText and parseFrame turn a frame into the "{{x, y}, {w, h}}"
 * text and back, and fitted pulls a frame onto the screen it overlaps most.
 */
#include "Pebblenook/PebblenookApp/WindowFiller.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

namespace pebblenook::app {

WindowFiller::WindowFiller(QWidget& window) : QObject(&window), window_(window) { window.installEventFilter(this); }

// done_ is set only once a screen is found, so a call made while no screen exists leaves a later
// call free to place the window.
void WindowFiller::place(QWidget& window) {
    if (done_) return;
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    done_ = true;
    const QRect available = screen->availableGeometry();
    const QSettings settings;
    const QVariant saved = settings.value(frameKey);
    // Only a string counts as a saved frame; with nothing saved the value is invalid and the
    // first-run branch runs.
    if (saved.typeId() == QMetaType::QString) {
        QList<QRect> screens;
        for (const QScreen* each : QGuiApplication::screens()) screens.append(each->availableGeometry());
        // The saved frame is where a maximized window goes back to.
        window.setGeometry(fitted(parseFrame(saved.toString()), window.minimumSize(), screens, available));
        // Maximizing after setGeometry keeps the saved frame as the one the window restores to.
        if (settings.value(maximizedKey, false).toBool()) {
            window.setWindowState(window.windowState() | Qt::WindowMaximized);
        }
    } else {
        // Filling the screen is the window manager's to do: only it knows its title bar
        // and borders, so a window given the whole screen would put them off it.
        // Restored, the window is a little smaller than the screen.
        const QMargins inset(available.width() / normalInset, available.height() / normalInset,
                             available.width() / normalInset, available.height() / normalInset);
        window.setGeometry(fitted(available.marginsRemoved(inset), window.minimumSize(), {available}, available));
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
    }
    // Owned by the window from here on.
    auto* follower = new WindowFiller(window);
    if (const char* test = std::getenv("PEBBLENOOK_TEST_FRAME")) {
        const QRect testFrame = parseFrame(QString::fromUtf8(test));
        // The follower is the timer's context, so the test frame is dropped if the window is gone
        // before the delay ends.
        QTimer::singleShot(testFrameDelayMs, follower, [follower, testFrame] {
            follower->window_.setWindowState(follower->window_.windowState() & ~Qt::WindowMaximized);
            follower->window_.setGeometry(testFrame);
        });
    }
}

bool WindowFiller::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == &window_ && (type == QEvent::Move || type == QEvent::Resize || type == QEvent::WindowStateChange)) {
        save();
    }
    // Returning false lets every event go on to the window unchanged.
    return false;
}

void WindowFiller::save() {
    // A full-screen or maximized frame is never kept, the frame to restore is;
    // hidden windows report no frame of their own.
    if (window_.isFullScreen() || !window_.isVisible()) return;
    QSettings settings;
    // The maximized flag is always written, the frame only when not maximized, so maximizing keeps
    // the last normal frame to restore.
    settings.setValue(maximizedKey, window_.isMaximized());
    if (!window_.isMaximized()) settings.setValue(frameKey, frameText(window_.geometry()));
}

// Screens A (0,0,1920,1080) and B (1920,0,1280,1024) with saved (1800,100,800,600): B overlaps
// 408000 against A's 72000, so B is the target; the width stays 800 and x is pushed from 1800 to
// 1920, giving (1920,100,800,600).
QRect WindowFiller::fitted(const QRect& saved, const QSize& minSize, const QList<QRect>& screens, const QRect& fallback) {
    QRect target = fallback;
    long long bestArea = 0;
    for (const QRect& screen : screens) {
        const QRect common = screen.intersected(saved);
        // The area is computed in long long so large screens cannot overflow int.
        const long long area = common.isEmpty() ? 0 : (long long)common.width() * common.height();
        if (area > bestArea) {
            bestArea = area;
            target = screen;
        }
    }
    const bool onScreen = bestArea > 0;
    const int width = std::min(std::max(minSize.width(), saved.width()), target.width());
    const int height = std::min(std::max(minSize.height(), saved.height()), target.height());
    int x = saved.x();
    int y = saved.y();
    // A frame on no screen, or an empty one such as parseFrame returns for bad text, is centred on
    // the target, which is fallback when nothing overlaps.
    if (!onScreen || saved.width() < 1 || saved.height() < 1) {
        x = target.x() + (target.width() - width) / 2;
        y = target.y() + (target.height() - height) / 2;
    }
    // The width is at most the target's, so the upper bound is never left of the lower and the
    // frame fits fully.
    x = std::min(std::max(x, target.left()), target.x() + target.width() - width);
    y = std::min(std::max(y, target.top()), target.y() + target.height() - height);
    return {x, y, width, height};
}

// QRect(10,20,800,600) becomes "{{10, 20}, {800, 600}}", the text parseFrame reads back.
QString WindowFiller::frameText(const QRect& frame) {
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

// Reads the first four numbers in any surrounding text; "{{10.7, -5}, {800, 600}}" gives 10, -5,
// 800, 600, as fractions are cut off.
QRect WindowFiller::parseFrame(const QString& text) {
    static const QRegularExpression number(QStringLiteral("-?\\d+(?:\\.\\d+)?"));
    QList<double> values;
    for (auto match = number.globalMatch(text); match.hasNext() && values.size() < 4;) {
        values.append(match.next().captured().toDouble());
    }
    if (values.size() < 4) return {};
    // Clamping to ±1e7 before converting keeps an out-of-range number from overflowing int.
    const auto clampInt = [](double v) { return int(std::clamp(v, -1e7, 1e7)); };
    return {clampInt(values[0]), clampInt(values[1]), clampInt(values[2]), clampInt(values[3])};
}

} // namespace pebblenook::app
