#pragma once

#include <QLabel>
#include <QString>

namespace pebblenook::app {

// A one-line label that shows as much of its text as fits and ends it in an
// ellipsis, with the whole text as its tooltip while cut. Its least width is the
// ellipsis alone, so a narrow row shortens it instead of squeezing its neighbours.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const noexcept { return full_; }
    bool cut() const { return text() != full_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fit();

    QString full_;
};

} // namespace pebblenook::app
