#pragma once

#include "Pebblenook/PebblenookApp/GlobalHotKey.hpp"

#include <QString>
#include <Qt>

#include <cstdint>
#include <optional>

namespace pebblenook::app {

// A global shortcut in the form GlobalHotKey stores it (a keysym and a modifier mask) with
// the label the views show, and how one key press reads while a new one is recorded.
struct HotKeyCombination {
    // The modifier bits of the stored shortcut (GlobalHotKey's form).
    static constexpr std::uint32_t shiftMask = GlobalHotKey::shiftMask;
    static constexpr std::uint32_t controlMask = GlobalHotKey::controlMask;
    static constexpr std::uint32_t altMask = GlobalHotKey::optionMask;
    static constexpr std::uint32_t superMask = GlobalHotKey::commandMask;
    // Ctrl+Alt+Space, the shortcut until the user records another.
    static constexpr std::uint32_t defaultKeysym = GlobalHotKey::defaultCode;
    static constexpr std::uint32_t defaultModifiers = GlobalHotKey::defaultMods;

    std::uint32_t keysym = defaultKeysym;
    std::uint32_t modifiers = defaultModifiers;
    QString label;

    bool operator==(const HotKeyCombination&) const = default;

    enum class Verdict {
        // Escape, with any modifiers: recording ends, nothing changes.
        cancel,
        // A modifier key on its own: the combination is still being held down.
        pending,
        // No Ctrl, Alt or Super, or a key with no keysym: beep and go on recording.
        refuse,
        accept,
    };
    struct Reading;

    // One key press: Qt's key, its modifiers and the platform's keysym (0 when the
    // platform gives none, as off screen).
    static Reading read(int key, Qt::KeyboardModifiers modifiers, std::uint32_t nativeKeysym);

    // The keysym of a Qt key, the unshifted one for letters; none when unknown.
    static std::optional<std::uint32_t> keysymOf(int key, std::uint32_t nativeKeysym);
    // "Space", "F5", "←", "A"; "Key " and the keysym when nothing better is known.
    static QString keyName(int key, std::uint32_t keysym);
    // The modifier words in their fixed order (Ctrl, Alt, Shift, Super).
    static QString modifierWords(std::uint32_t modifiers);
};

struct HotKeyCombination::Reading {
    Verdict verdict = Verdict::refuse;
    // Only for accept.
    std::optional<HotKeyCombination> combination;
};

} // namespace pebblenook::app
