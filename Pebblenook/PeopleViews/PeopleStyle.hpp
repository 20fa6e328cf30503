#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

namespace pebblenook::app {

// Colours and type sizes of the people views, worked out from the widget's palette
// and the application font so they follow the desktop's theme.
class PeopleStyle {
public:
    PeopleStyle() = delete;

    enum class TextStyle { Caption2, Caption, Callout, Headline, Title3, Title2 };

    static QFont font(const QFont& base, TextStyle style, QFont::Weight weight = QFont::Normal);

    static QColor secondary(const QPalette& palette);
    static QColor tertiary(const QPalette& palette);
    // The faint fill behind a picture that has not arrived.
    static QColor quaternaryFill(const QPalette& palette);
    static QColor accent(const QPalette& palette);
};

} // namespace pebblenook::app
