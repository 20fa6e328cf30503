#pragma once

#include <QColor>

class QAbstractButton;

namespace pebblenook::app {

// The look of the yes and no buttons of the face review: a filled green button for
// yes, a red-tinted bordered one for no.
class AnswerStyle {
public:
    AnswerStyle() = delete;

    static QColor yesColor();
    static QColor noColor();
    // Filled with the colour, white text.
    static void prominent(QAbstractButton& button, const QColor& colour);
    // Bordered, its text in the colour.
    static void tinted(QAbstractButton& button, const QColor& colour);
};

} // namespace pebblenook::app
