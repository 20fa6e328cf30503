/*
 * Derives the people views' fonts and colours from a base font and a palette so they follow the
 * desktop theme. font scales the base by a fixed ratio to a 13-point body size and settles the
 * weight. secondary, tertiary and quaternaryFill are the window text colour at three fixed alphas,
 * and accent is the highlight colour. Nothing is cached; each call works from its arguments alone.
 */
#include "Pebblenook/PeopleViews/PeopleStyle.hpp"

#include <algorithm>

namespace pebblenook::app {

namespace {

// The colour comes by value, so the caller's colour keeps its alpha.
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

// Sizes relative to body text, as the desktop's type ramp sets them.
double scale(PeopleStyle::TextStyle style) {
    switch (style) {
    case PeopleStyle::TextStyle::Caption2: return 11.0 / 13.0;
    case PeopleStyle::TextStyle::Caption: return 11.5 / 13.0;
    case PeopleStyle::TextStyle::Callout: return 12.0 / 13.0;
    case PeopleStyle::TextStyle::Headline: return 1.0;
    case PeopleStyle::TextStyle::Title3: return 15.0 / 13.0;
    case PeopleStyle::TextStyle::Title2: return 17.0 / 13.0;
    }
    // Reached only for a value outside the listed enumerators.
    return 1.0;
}

} // namespace

QFont PeopleStyle::font(const QFont& base, TextStyle style, QFont::Weight weight) {
    QFont font = base;
    // pointSizeF is -1 for a font set in pixels, so the pixel size is scaled instead, rounded half
    // up and never below 1: 13 px as Caption2 gives 11 px, and 12 px gives 10.
    if (base.pointSizeF() > 0) {
        font.setPointSizeF(base.pointSizeF() * scale(style));
    } else {
        font.setPixelSize(std::max(1, int(base.pixelSize() * scale(style) + 0.5)));
    }
    // Headline has body size, so a Normal weight is raised to DemiBold to set it apart; any other
    // weight passed in is kept.
    font.setWeight(style == TextStyle::Headline && weight == QFont::Normal ? QFont::DemiBold : weight);
    return font;
}

QColor PeopleStyle::secondary(const QPalette& palette) {
    return withAlpha(palette.color(QPalette::WindowText), 0.55);
}

QColor PeopleStyle::tertiary(const QPalette& palette) {
    return withAlpha(palette.color(QPalette::WindowText), 0.3);
}

QColor PeopleStyle::quaternaryFill(const QPalette& palette) {
    return withAlpha(palette.color(QPalette::WindowText), 0.08);
}

QColor PeopleStyle::accent(const QPalette& palette) {
    return palette.color(QPalette::Highlight);
}

} // namespace pebblenook::app
