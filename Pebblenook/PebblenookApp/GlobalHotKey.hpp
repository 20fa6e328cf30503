#pragma once

#include <Qt>

#include <cstdint>
#include <functional>
#include <map>
#include <string_view>

namespace pebblenook::app {

// One system-wide shortcut, grabbed on the X server's root window so it works
// while another application is in front. Pressing it runs `action` on the main
// thread. Dropping the object gives the grab back.
//
// The stored form of a shortcut ("hotkey_code", "hotkey_mods", "hotkey_label" in
// the settings table) is the X keysym of the key in decimal (Qt's
// QKeyEvent::nativeVirtualKey() on X11) and a modifier mask made of the bits
// below (maskFor() turns Qt's modifiers into it). A new shortcut is registered
// with AppDelegate::shared()->setHotKey(code, mods, label), which stores it when
// the grab succeeds and otherwise reports the clash in AppModel::hotKeyMessage().
class GlobalHotKey {
public:
    static constexpr std::uint32_t commandMask = 0x100;  // the Super (logo) key
    static constexpr std::uint32_t shiftMask = 0x200;
    static constexpr std::uint32_t optionMask = 0x800;   // Alt
    static constexpr std::uint32_t controlMask = 0x1000;
    // Ctrl+Alt+Space. Alt+Space, the other system's choice, opens the window menu
    // of GNOME, KDE Plasma, Xfce and openbox; Ctrl+Alt+Space is bound by none of
    // them in their Debian 12 defaults (HotKeyTests lists what they bind).
    static constexpr std::uint32_t defaultCode = 0x20;   // XK_space
    static constexpr std::uint32_t defaultMods = controlMask | optionMask;

    static constexpr std::string_view codeKey = "hotkey_code";
    static constexpr std::string_view modsKey = "hotkey_mods";
    static constexpr std::string_view labelKey = "hotkey_label";

    // Tries the grab at once; registered() tells whether the shortcut is active.
    // Without an X server (offscreen, Wayland without a portal) nothing is grabbed.
    GlobalHotKey(std::uint32_t keyCode, std::uint32_t modifiers, std::function<void()> action);
    ~GlobalHotKey();
    GlobalHotKey(const GlobalHotKey&) = delete;
    GlobalHotKey& operator=(const GlobalHotKey&) = delete;

    bool registered() const noexcept { return registered_; }
    std::uint32_t id() const noexcept { return id_; }

    // The stored mask of Qt's modifiers; keypad and other flags are ignored.
    static std::uint32_t maskFor(Qt::KeyboardModifiers modifiers);
    // A stored code or mask as written in the settings table: a decimal unsigned
    // 32-bit number, an optional leading '+'; anything else gives `fallback`.
    static std::uint32_t parse(std::string_view text, std::uint32_t fallback);

    // Runs the action of the key with this id, as a key press does; false when
    // no live key has it.
    static bool press(std::uint32_t id);

private:
    class Filter;

    std::function<void()> action_;
    std::uint32_t id_ = 0;
    bool registered_ = false;
    // The grabbed key code and X modifier state; 0 when nothing was grabbed.
    std::uint8_t grabbedKey_ = 0;
    std::uint16_t grabbedState_ = 0;

    static inline std::uint32_t nextId_ = 1;
    static inline std::map<std::uint32_t, GlobalHotKey*> registry_;
};

} // namespace pebblenook::app
