/*
 * Lays the text out with QTextLayout at the given width, one line at a time, and keeps each line's
 * slice trimmed. At the last allowed line it hands the rest of the text to font metrics to be cut
 * on the right.
 */
#include "Pebblenook/SearchViews/ElidedText.hpp"

#include <QFontMetricsF>
#include <QTextLayout>

namespace pebblenook::app {

QStringList ElidedText::lines(const QString& text, const QFont& font, double width, int maxLines) {
    QStringList result;
    // Written as !(width > 0) so that a NaN width is refused too.
    if (text.isEmpty() || maxLines < 1 || !(width > 0)) return result;
    // Line breaks become spaces, so the layout wraps by width alone.
    const QString flat = QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
    QTextLayout layout(flat, font);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // With maxLines 3, lines one and two are kept as laid out and the third takes everything
        // from its start. With maxLines 1, the whole text is elided at once.
        if (result.size() == maxLines - 1) {
            // The last line takes the rest of the text, cut with an ellipsis.
            const QString rest = flat.mid(line.textStart());
            result.append(QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        result.append(flat.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return result;
}

} // namespace pebblenook::app
