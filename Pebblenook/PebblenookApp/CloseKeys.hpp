#pragma once

class QWidget;

namespace pebblenook::app {

// Escape and Ctrl+W close a window of ours, from
// whichever of its controls has the keyboard; a control that uses the key itself
// (an open list, a shortcut being recorded) keeps it.
class CloseKeys {
public:
    static void install(QWidget& window);

    CloseKeys() = delete;
};

} // namespace pebblenook::app
