#pragma once

#include <QSize>
#include <QString>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace pebblenook::app {

// What the welcome and what's-new sheets share: their column, their title and
// their two common buttons.
struct SheetParts {
    static constexpr int width = 520;
    static constexpr int padding = 24;
    static constexpr int spacing = 18;

    static inline const QString readTheHelp = QStringLiteral("Read the Help");
    static inline const QString gotIt = QStringLiteral("Got It");

    // Fixes the sheet's width and gives it its padded column.
    static QVBoxLayout* column(QWidget& sheet);
    static QLabel* title(const QString& text, QWidget* parent);
    // Opens the help page; the sheet stays.
    static QPushButton* helpButton(QWidget* parent);
    // The default button: Return presses it.
    static QPushButton* gotItButton(QWidget* parent);

    // The widget's width and the height its layout needs at that width, so that
    // wrapped text is never cut (a plain size hint ignores the wrapping).
    static QSize fittedSize(const QWidget& widget);
    // Keeps the sheet's least height at its fitted one, so a window shrunk to its
    // minimum still shows every wrapped line.
    static void keepFitted(QWidget& sheet);

    SheetParts() = delete;
};

} // namespace pebblenook::app
