#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace pebblenook::app {

// Text broken into at most a number of lines of a width, the last one ending in an
// ellipsis when the text goes on: what a label with a line limit shows.
struct ElidedText {
    static QStringList lines(const QString& text, const QFont& font, double width, int maxLines);

    ElidedText() = delete;
};

} // namespace pebblenook::app
