#include "Pebblenook/PebblenookApp/QuickLook.hpp"

#include "Pebblenook/PebblenookApp/QuickLookWindow.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

namespace pebblenook::app {
namespace {

// What the window manager draws around a window it has framed; none before that.
QMargins frameOf(const QWidget& window) {
    const QRect outer = window.frameGeometry();
    const QRect inner = window.geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

} // namespace

QuickLook& QuickLook::shared() {
    static QuickLook instance;
    // The window must go while the application can still take down widgets: post
    // routines run at the start of its destructor, its destroyed signal too late.
    static const bool hooked = [] {
        qAddPostRoutine([] { instance.window_.reset(); });
        return true;
    }();
    (void)hooked;
    return instance;
}

QuickLook::QuickLook() = default;
QuickLook::~QuickLook() = default;

void QuickLook::set(const std::vector<PreviewCandidate>& candidates, std::optional<std::int64_t> selected) {
    std::vector<std::filesystem::path> items;
    std::vector<QString> names;
    std::optional<std::size_t> index;
    for (const PreviewCandidate& candidate : candidates) {
        if (!candidate.file) continue;
        if (selected && candidate.id == *selected) index = items.size();
        items.push_back(*candidate.file);
        names.push_back(candidate.name);
    }
    if (!index) {
        items.clear();
        names.clear();
    }
    setItems(std::move(items), index.value_or(0), std::move(names));
}

void QuickLook::setItems(std::vector<std::filesystem::path> items, std::size_t index, std::vector<QString> names) {
    items_ = std::move(items);
    names_ = std::move(names);
    // A stored preview is named after its picture: the file's own name is wanted.
    names_.resize(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (names_[i].isEmpty()) names_[i] = QString::fromStdString(items_[i].filename().string());
    }
    index_ = items_.empty() ? 0 : std::min(index, items_.size() - 1);
    if (!isVisible()) return;
    if (items_.empty()) {
        window_->hide();
    } else {
        showCurrent();
    }
}

void QuickLook::showCurrent() { window_->showFile(items_[index_], names_[index_]); }

void QuickLook::toggle() {
    if (isVisible()) {
        window_->hide();
        return;
    }
    if (items_.empty()) {
        QApplication::beep();
        return;
    }
    // The quick-search panel places the preview beside itself; every other view leaves it
    // where the user last had it for them, so the panel's place never carries over.
    const QWidget* active = QApplication::activeWindow();
    const bool fromPanel = active && active->windowType() == Qt::Tool;
    const bool created = !window_;
    if (created) window_ = std::make_unique<QuickLookWindow>();
    if (!created && !besidePanel_ && fromPanel) libraryPlace_ = QRect(window_->pos(), window_->size());
    if (created || (besidePanel_ && !fromPanel)) placeForLibrary(active);
    if (fromPanel) placeBeside(*active);
    besidePanel_ = fromPanel;
    showCurrent();
    window_->show();
    window_->raise();
}

void QuickLook::placeForLibrary(const QWidget* active) {
    if (libraryPlace_) {
        // move() places the outer frame, as pos() read it.
        window_->resize(libraryPlace_->size());
        window_->move(libraryPlace_->topLeft());
        return;
    }
    // First in the middle of the screen the user works on.
    window_->resize(QuickLookWindow::width, QuickLookWindow::height);
    if (QScreen* screen = active ? active->screen() : QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), window_->size());
        frame.moveCenter(screen->availableGeometry().center());
        window_->move(frame.topLeft());
    }
}

void QuickLook::placeBeside(const QWidget& panel) {
    const QScreen* screen = panel.screen();
    if (!screen) return;
    // Until the preview has been framed once, the panel's frame is the best guess
    // of what the window manager puts around it.
    QMargins frame = frameOf(*window_);
    if (frame.isNull()) frame = frameOf(panel);
    const QSize preferred(QuickLookWindow::width, QuickLookWindow::height);
    if (const auto place = beside(screen->availableGeometry(), panel.frameGeometry(), preferred, frame)) {
        // move() places the outer frame, so the title bar does not push the window off the screen.
        window_->resize(place->marginsRemoved(frame).size());
        window_->move(place->topLeft());
    }
}

void QuickLook::hide() {
    if (window_) window_->hide();
}

std::optional<QRect> QuickLook::beside(const QRect& available, const QRect& keepClear, const QSize& preferred,
                                       const QMargins& frame) {
    const QRect sides[] = {
        QRect(QPoint(keepClear.right() + 1, available.top()), available.bottomRight()),
        QRect(available.topLeft(), QPoint(keepClear.left() - 1, available.bottom())),
        QRect(QPoint(available.left(), keepClear.bottom() + 1), available.bottomRight()),
        QRect(available.topLeft(), QPoint(available.right(), keepClear.top() - 1)),
    };
    std::optional<QRect> best;
    for (const QRect& side : sides) {
        const QRect room = side.intersected(available).marginsRemoved(frame);
        QSize size = preferred;
        if (size.width() > room.width() || size.height() > room.height()) size.scale(room.size(), Qt::KeepAspectRatio);
        if (size.width() < smallest.width() || size.height() < smallest.height()) continue;
        QRect place(QPoint(), size);
        place.moveCenter(room.center());
        place = place.marginsAdded(frame);
        if (!best || size.width() * size.height() > best->width() * best->height()) best = place;
    }
    return best;
}

bool QuickLook::isVisible() const { return window_ && window_->isVisible(); }

} // namespace pebblenook::app
