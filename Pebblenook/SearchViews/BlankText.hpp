#pragma once

#include <QChar>
#include <QString>

namespace pebblenook::app {

// Blanks as typed text counts them: the Unicode space separators and the tab, but
// not line breaks.
struct BlankText {
    static bool isBlank(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }
    // The text without blanks at either end.
    static QString trimmed(const QString& text);

    BlankText() = delete;
};

} // namespace pebblenook::app
