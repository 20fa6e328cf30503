/*
 * Shows one file in a floating window. showFile clears the display, loads PreviewContent on the
 * global thread pool and posts the result to the main thread. There present picks the text or
 * picture page and emits contentShown. A request counter drops answers for files replaced
 * meanwhile. The picture is rescaled from the stored full image on every resize. While shown, the
 * window filters the application's events to catch Escape.
 */
#include "Pebblenook/PebblenookApp/QuickLookWindow.hpp"

#include "Pebblenook/AppModel/HandOff.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStackedLayout>
#include <QThreadPool>
#include <QVBoxLayout>

#include <memory>

namespace pebblenook::app {

// With WA_ShowWithoutActivating, showing this tool window leaves the keyboard focus where it was.
QuickLookWindow::QuickLookWindow() : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
    setObjectName(QStringLiteral("quickLook"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    resize(width, height);

    auto* layout = new QVBoxLayout(this);
    pages_ = new QStackedLayout;
    picture_ = new QLabel(this);
    picture_->setAlignment(Qt::AlignCenter);
    // Lets the label shrink below its pixmap, so the window's size drives fitPicture rather than
    // the pixmap holding the window open.
    picture_->setMinimumSize(1, 1);
    text_ = new QPlainTextEdit(this);
    text_->setReadOnly(true);
    text_->setFocusPolicy(Qt::NoFocus);
    pages_->addWidget(picture_);
    pages_->addWidget(text_);
    caption_ = new QLabel(this);
    caption_->setAlignment(Qt::AlignCenter);
    layout->addLayout(pages_, 1);
    layout->addWidget(caption_);
}

void QuickLookWindow::showFile(const std::filesystem::path& file, const QString& name) {
    setWindowTitle(name);
    // The same file with content already loaded only retitles; a file still loading starts a new
    // request.
    if (file == file_ && !content_.empty()) return;
    file_ = file;
    content_ = {};
    // Example: showFile(a) makes request 1, showFile(b) request 2; a's answer arrives with 1 ≠ 2
    // and is dropped.
    const unsigned request = ++request_;
    picture_->clear();
    text_->clear();
    caption_->clear();
    // The window may be gone when the answer comes; the QPointer turns null then.
    QPointer<QuickLookWindow> self(this);
    HandOff::give([&] {
        QThreadPool::globalInstance()->start([self, file, request] {
            const auto taken = HandOff::take();
            HandOff::Parcel content(std::make_shared<PreviewContent>(PreviewContent::load(file)));
            HandOff::give([&] {
                // Queued on the application object, the lambda runs on the main thread even if
                // this window was destroyed, hence the self check.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [self, request, content] {
                        const auto taken = HandOff::take();
                        if (self && request == self->request_) self->present(std::move(**content));
                    },
                    Qt::QueuedConnection);
            });
        });
    });
}

void QuickLookWindow::present(PreviewContent content) {
    content_ = std::move(content);
    if (!content_.text.isNull()) {
        text_->setPlainText(content_.text);
        pages_->setCurrentWidget(text_);
    } else {
        pages_->setCurrentWidget(picture_);
        fitPicture();
    }
    caption_->setText(content_.caption);
    Q_EMIT contentShown();
}

void QuickLookWindow::fitPicture() {
    if (content_.picture.isNull()) {
        picture_->clear();
        return;
    }
    // boundedTo never enlarges: a 1600×1200 picture in a 700×480 label becomes 640×480.
    picture_->setPixmap(QPixmap::fromImage(
        content_.picture.scaled(picture_->size().boundedTo(content_.picture.size()), Qt::KeepAspectRatio,
                                Qt::SmoothTransformation)));
}

void QuickLookWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitPicture();
}

void QuickLookWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The filter is installed only while shown, so a hidden window leaves Escape alone.
    qApp->installEventFilter(this);
}

void QuickLookWindow::hideEvent(QHideEvent* event) {
    qApp->removeEventFilter(this);
    QWidget::hideEvent(event);
}

bool QuickLookWindow::eventFilter(QObject* watched, QEvent* event) {
    // The window never has the keyboard: Escape is taken from whichever of our windows has it.
    const bool escape = (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
                        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
                        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier;
    if (!escape || !isVisible()) return QWidget::eventFilter(watched, event);
    // Accepting ShortcutOverride makes Qt deliver Escape as a key press instead of firing a
    // shortcut; the filter catches that press and hides.
    if (event->type() == QEvent::ShortcutOverride) {
        // Asks for the key press itself, before any Escape shortcut takes it.
        event->accept();
        return true;
    }
    hide();
    return true;
}

} // namespace pebblenook::app
