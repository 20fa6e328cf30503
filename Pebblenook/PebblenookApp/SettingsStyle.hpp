#pragma once

#include <QColor>
#include <QString>

#include <optional>

class QLabel;
class QWidget;

namespace pebblenook::app {

// The look of the settings' explanatory and error lines, shared by its sections.
struct SettingsStyle {
    static QColor errorColor();
    // Small text in the secondary colour, wrapping at full height.
    static QLabel* caption(const QString& text, QWidget* parent);
    // Small red text; hidden while empty.
    static QLabel* errorLine(QWidget* parent);
    static void showError(QLabel& line, const std::optional<QString>& text);

    SettingsStyle() = delete;
};

} // namespace pebblenook::app
