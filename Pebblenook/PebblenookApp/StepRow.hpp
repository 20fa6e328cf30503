#pragma once

#include <QStyle>
#include <QWidget>

class QLabel;

namespace pebblenook::app {

// One row of the welcome and what's-new sheets: a symbol in the accent colour
// beside a heading and its explanation, which wraps and is never cut.
class StepRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int symbolColumn = 30;
    static constexpr int symbolSide = 22;

    // `icon` names a desktop icon; `fallback` stands in where the theme has none.
    StepRow(const QString& icon, QStyle::StandardPixmap fallback, const QString& title, const QString& text,
            QWidget* parent = nullptr);

    QString title() const;
    QString text() const;
    void setText(const QString& text);

private:
    QLabel* title_;
    QLabel* text_;
};

} // namespace pebblenook::app
