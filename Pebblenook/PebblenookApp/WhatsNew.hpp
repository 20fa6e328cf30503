#pragma once

#include <QString>
#include <QStyle>

#include <vector>

namespace pebblenook::app {

// The notes of this release, fixed in the application.
struct WhatsNew {
    struct Item {
        int id = 0;
        // A desktop icon name, and the style's icon where the theme has none.
        QString icon;
        QStyle::StandardPixmap fallback = QStyle::SP_MessageBoxInformation;
        QString title;
        QString text;
    };

    // The release these notes are of; the shell stores it once they were shown.
    static inline const QString release = QStringLiteral("1.4");

    static const std::vector<Item>& items();

    WhatsNew() = delete;
};

} // namespace pebblenook::app
