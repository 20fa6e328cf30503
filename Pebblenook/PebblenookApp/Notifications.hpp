#pragma once

#include <QObject>

namespace pebblenook::app {

// The application's in-process notices between windows and their contents.
class Notifications : public QObject {
    Q_OBJECT
public:
    static Notifications& shared();

Q_SIGNALS:
    // "pebbleSearchPanelShown": the quick-search panel was shown; its content puts
    // the keyboard focus into its search field.
    void searchPanelShown();

private:
    Notifications() = default;
};

} // namespace pebblenook::app
