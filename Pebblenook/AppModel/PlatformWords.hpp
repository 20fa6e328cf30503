#pragma once

namespace pebblenook::app {

// The words that stand for another desktop's names in the application's texts.
// Every view takes them from here, so the texts say the same thing everywhere.
struct PlatformWords {
    static constexpr const char* fileManager = "the file manager";
    static constexpr const char* showInFolder = "Show in Folder";
    static constexpr const char* computer = "computer";
    static constexpr const char* thisComputer = "this computer";
    static constexpr const char* system = "the system";
    // Prefix of a key in hints ("Ctrl+F").
    static constexpr const char* commandKey = "Ctrl+";
    // Modifier names in shortcut labels.
    static constexpr const char* controlKey = "Ctrl+";
    static constexpr const char* optionKey = "Alt+";
    static constexpr const char* shiftKey = "Shift+";
    static constexpr const char* superKey = "Super+";
    // The quick-search shortcut until the user records another.
    static constexpr const char* defaultHotKeyLabel = "Ctrl+Alt+Space";
};

} // namespace pebblenook::app
