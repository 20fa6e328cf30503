#pragma once

#include "Pebblenook/PebblenookApp/PreviewContent.hpp"

#include <QWidget>

#include <filesystem>

class QLabel;
class QPlainTextEdit;
class QStackedLayout;

namespace pebblenook::app {

// The floating preview window: one file's picture or text, over the other
// windows. It never takes the keyboard, so the arrows and Return keep working in
// the list that feeds it; while it shows, Escape pressed in any of our windows
// closes it first.
class QuickLookWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 720;
    static constexpr int height = 540;

    QuickLookWindow();

    // Shows this file under the title `name`, read off the main thread; a late
    // answer for a file no longer shown is dropped.
    void showFile(const std::filesystem::path& file, const QString& name);
    const std::filesystem::path& file() const noexcept { return file_; }
    // The content on display; empty while it is read.
    const PreviewContent& content() const noexcept { return content_; }

Q_SIGNALS:
    // The content of the current file is on display.
    void contentShown();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void present(PreviewContent content);
    void fitPicture();

    std::filesystem::path file_;
    unsigned request_ = 0;
    PreviewContent content_;
    QStackedLayout* pages_ = nullptr;
    QLabel* picture_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    QLabel* caption_ = nullptr;
};

} // namespace pebblenook::app
