#pragma once

class QMenuBar;

namespace pebblenook::app {

class AppModel;
class AppDelegate;

// The library window's menus: File, Search and Help.
class AppMenus {
public:
    static void install(QMenuBar& bar, AppModel& model);

    AppMenus() = delete;
};

} // namespace pebblenook::app
