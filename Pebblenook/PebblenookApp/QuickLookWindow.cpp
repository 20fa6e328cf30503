#include "Pebblenook/PebblenookApp/QuickLookWindow.hpp"

#include <QFutureWatcher>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace pebblenook::app {

QuickLookWindow::QuickLookWindow() : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
    setObjectName(QStringLiteral("quickLook"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    resize(width, height);

    auto* layout = new QVBoxLayout(this);
    pages_ = new QStackedLayout;
    picture_ = new QLabel(this);
    picture_->setAlignment(Qt::AlignCenter);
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
    if (file == file_ && !content_.empty()) return;
    file_ = file;
    content_ = {};
    const unsigned request = ++request_;
    picture_->clear();
    text_->clear();
    caption_->clear();
    auto* watcher = new QFutureWatcher<PreviewContent>(this);
    connect(watcher, &QFutureWatcher<PreviewContent>::finished, this, [this, watcher, request] {
        watcher->deleteLater();
        if (request == request_) present(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run([file] { return PreviewContent::load(file); }));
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
    picture_->setPixmap(QPixmap::fromImage(
        content_.picture.scaled(picture_->size().boundedTo(content_.picture.size()), Qt::KeepAspectRatio,
                                Qt::SmoothTransformation)));
}

void QuickLookWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitPicture();
}

} // namespace pebblenook::app
