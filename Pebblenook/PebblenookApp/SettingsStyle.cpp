/*
 * Gives the settings sections one shared look for captions and error lines; errorLine makes a
 * hidden label, and showError later fills and shows it, or empties and hides it, from one optional
 * text.
 */
#include "Pebblenook/PebblenookApp/SettingsStyle.hpp"

#include "Pebblenook/SearchViews/ViewStyle.hpp"

#include <QLabel>

namespace pebblenook::app {

QColor SettingsStyle::errorColor() { return QColor(0xd7, 0x26, 0x1e); }

QLabel* SettingsStyle::caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(ViewStyle::captionFont(label->font()));
    ViewStyle::makeSecondary(*label);
    return label;
}

QLabel* SettingsStyle::errorLine(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(ViewStyle::captionFont(label->font()));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, errorColor());
    label->setPalette(palette);
    label->hide();
    return label;
}

void SettingsStyle::showError(QLabel& line, const std::optional<QString>& text) {
    // The optional decides: std::nullopt clears the text and hides the line, while an empty string
    // still shows it, blank.
    line.setText(text.value_or(QString()));
    line.setVisible(text.has_value());
}

} // namespace pebblenook::app
