#pragma once

#include "Pebblenook/PebblenookApp/AppVersion.hpp"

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

    // The release these notes are of, the version the application reports; the
    // shell stores it once they were shown.
    static inline const QString release = QString::fromLatin1(kAppVersion);

    static const std::vector<Item>& items();

    WhatsNew() = delete;
};

} // namespace pebblenook::app
