#pragma once

#include <QUrl>

namespace pebblenook::app {

// The application's three links: the help page, its licences part and support mail.
class Help {
public:
    static const QUrl& url();
    static const QUrl& licenses();
    static const QUrl& support();
};

} // namespace pebblenook::app
