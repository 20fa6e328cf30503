/*
 * Supplies the two answer colours and styles a button as filled or as bordered. Each call sets the
 * button's whole style sheet, so the later of the two calls on one button wins.
 */
#include "Pebblenook/PeopleViews/AnswerStyle.hpp"

#include <QAbstractButton>

namespace pebblenook::app {

QColor AnswerStyle::yesColor() { return QColor(0x34, 0xa8, 0x53); }

QColor AnswerStyle::noColor() { return QColor(0xd9, 0x3f, 0x3a); }

void AnswerStyle::prominent(QAbstractButton& button, const QColor& colour) {
    // %1 is the colour itself and %2 a 25% darker shade, used both as the border and as the
    // pressed background.
    button.setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: 1px solid %2; "
                                        "border-radius: 5px; padding: 3px 10px; }"
                                        "QPushButton:pressed { background: %2; }")
                             .arg(colour.name(), colour.darker(125).name()));
}

void AnswerStyle::tinted(QAbstractButton& button, const QColor& colour) {
    // Here %2 is a lighter shade (lighter(160)), used for the border and the pressed background,
    // while the text keeps the full colour.
    button.setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 1px solid %2; border-radius: 5px; "
                                        "padding: 3px 10px; }"
                                        "QPushButton:pressed { background: %2; }")
                             .arg(colour.name(), colour.lighter(160).name()));
}

} // namespace pebblenook::app
