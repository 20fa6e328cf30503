#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

class QWidget;

namespace pebblenook::app {

// Places the library window once per process, at its saved frame fitted to the
// screens there are now (or maximized, filling the screen, the first time), and
// saves the frame in the user default "libraryWindowFrame" whenever the window
// moves or is resized, unless it is maximized or in full screen. Whether it is
// maximized is kept beside the frame, so a maximized window opens maximized again.
class WindowFiller : public QObject {
    Q_OBJECT
public:
    static constexpr const char* frameKey = "libraryWindowFrame";
    static constexpr const char* maximizedKey = "libraryWindowMaximized";
    // PEBBLENOOK_TEST_FRAME's frame is applied this long after the placement.
    static constexpr int testFrameDelayMs = 2000;
    // Maximized the first time, the window restores to the screen less 1/16 of it on each side.
    static constexpr int normalInset = 16;

    // Places `window` (once per process) and follows it from then on.
    static void place(QWidget& window);
    static bool done() noexcept { return done_; }

    // The frame to use for a saved one: on the screen it overlaps most, at least
    // the minimum size, no larger than the screen, pushed fully onto it; centred
    // on `fallback` when it overlaps no screen.
    static QRect fitted(const QRect& saved, const QSize& minSize, const QList<QRect>& screens, const QRect& fallback);

    // A frame as the user default stores it, "{{x, y}, {w, h}}"; an unreadable
    // text parses to an empty rectangle.
    static QString frameText(const QRect& frame);
    static QRect parseFrame(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WindowFiller(QWidget& window);
    void save();

    QWidget& window_;
    static inline bool done_ = false;
};

} // namespace pebblenook::app
