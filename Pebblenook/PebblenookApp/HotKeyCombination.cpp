/*
 * Turns one Qt key press into the form GlobalHotKey grabs, a keysym and a modifier mask, plus the
 * label the views show, while a new shortcut is recorded. read() screens the press first: Escape
 * cancels, a lone modifier waits, and a press without Ctrl, Alt or Super is refused. For the rest,
 * keysymOf() tries the namedKeys table, then the function-key range, then the Latin-1 range, and
 * only then the platform's own keysym. keyName() and modifierWords() build the label from that
 * same key and mask.
 */
#include "Pebblenook/PebblenookApp/HotKeyCombination.hpp"

#include "Pebblenook/AppModel/PlatformWords.hpp"

#include <QChar>
#include <QKeySequence>

#include <X11/keysym.h>

#include <array>
#include <utility>

namespace pebblenook::app {

namespace {

// A null name makes keyName() fall through to Qt's native text for that key.
struct NamedKey {
    int key;
    std::uint32_t keysym;
    const char* name;
};

// Keys whose names the views spell out; other keys go by their character.
constexpr std::array namedKeys{
    NamedKey{Qt::Key_Space, XK_space, "Space"},
    NamedKey{Qt::Key_Return, XK_Return, "Return"},
    NamedKey{Qt::Key_Enter, XK_KP_Enter, "Return"},
    NamedKey{Qt::Key_Tab, XK_Tab, "Tab"},
    // Shift+Tab arrives as its own key; the grab wants the Tab key.
    NamedKey{Qt::Key_Backtab, XK_Tab, "Tab"},
    NamedKey{Qt::Key_Backspace, XK_BackSpace, "Backspace"},
    NamedKey{Qt::Key_Delete, XK_Delete, "Delete"},
    NamedKey{Qt::Key_Left, XK_Left, "\u2190"},
    NamedKey{Qt::Key_Right, XK_Right, "\u2192"},
    NamedKey{Qt::Key_Down, XK_Down, "\u2193"},
    NamedKey{Qt::Key_Up, XK_Up, "\u2191"},
    NamedKey{Qt::Key_Insert, XK_Insert, nullptr},
    NamedKey{Qt::Key_Home, XK_Home, nullptr},
    NamedKey{Qt::Key_End, XK_End, nullptr},
    NamedKey{Qt::Key_PageUp, XK_Page_Up, nullptr},
    NamedKey{Qt::Key_PageDown, XK_Page_Down, nullptr},
    NamedKey{Qt::Key_Escape, XK_Escape, "Esc"},
};

// Linear search in which the first row with the Qt key wins, so Key_Enter and Key_Return each find
// their own row.
const NamedKey* named(int key) {
    for (const NamedKey& entry : namedKeys) {
        if (entry.key == key) return &entry;
    }
    return nullptr;
}

bool isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

bool isFunctionKey(int key) { return key >= Qt::Key_F1 && key <= Qt::Key_F35; }

// Latin-1 keys carry their character as the key, and their keysym is that character.
bool isLatin1Key(int key) { return key > 0x20 && key <= 0xff; }

} // namespace

HotKeyCombination::Reading HotKeyCombination::read(int key, Qt::KeyboardModifiers modifiers,
                                                   std::uint32_t nativeKeysym) {
    // Escape is tested before the modifiers, so Ctrl+Esc cancels rather than being recorded.
    if (key == Qt::Key_Escape) return {Verdict::cancel, std::nullopt};
    if (isModifierKey(key)) return {Verdict::pending, std::nullopt};
    // Shift alone does not count: Shift+A is refused, while Ctrl+Shift+A goes on.
    if (!(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        return {Verdict::refuse, std::nullopt};
    }
    const auto sym = keysymOf(key, nativeKeysym);
    if (!sym) return {Verdict::refuse, std::nullopt};

    const std::uint32_t mask = GlobalHotKey::maskFor(modifiers);
    return {Verdict::accept, HotKeyCombination{*sym, mask, modifierWords(mask) + keyName(key, *sym)}};
}

std::optional<std::uint32_t> HotKeyCombination::keysymOf(int key, std::uint32_t nativeKeysym) {
    if (const NamedKey* entry = named(key)) return entry->keysym;
    // Qt's F keys and X's F keysyms both run in order, so F5 maps to XK_F1 + 4.
    if (isFunctionKey(key)) return std::uint32_t(XK_F1 + (key - Qt::Key_F1));
    // Qt gives a letter as its upper-case code, Key_A being 0x41; lowering it gives 0x61, the
    // keysym of the unshifted a.
    if (isLatin1Key(key)) return std::uint32_t(QChar(key).toLower().unicode());
    // The platform keysym is used only when every table fails, and 0 means the platform gave none.
    if (nativeKeysym != 0) return nativeKeysym;
    return std::nullopt;
}

QString HotKeyCombination::keyName(int key, std::uint32_t keysym) {
    if (const NamedKey* entry = named(key); entry && entry->name) return QString::fromUtf8(entry->name);
    // The label is upper-cased even though the keysym was lowered, so keysym 0x61 still shows as
    // "A".
    if (isLatin1Key(key)) return QString(QChar(key)).toUpper();
    const QString text = QKeySequence(key).toString(QKeySequence::NativeText);
    if (!text.isEmpty()) return text;
    // Last resort, used when Qt has no name for the key either.
    return QStringLiteral("Key ") + QString::number(keysym);
}

QString HotKeyCombination::modifierWords(std::uint32_t modifiers) {
    // The order of this table fixes the order of the words in the label, and each word is appended
    // as it is, with no separator added here.
    static constexpr std::array<std::pair<std::uint32_t, const char*>, 4> words{{
        {controlMask, PlatformWords::controlKey},
        {altMask, PlatformWords::optionKey},
        {shiftMask, PlatformWords::shiftKey},
        {superMask, PlatformWords::superKey},
    }};
    QString text;
    for (const auto& [mask, word] : words) {
        if (modifiers & mask) text += QString::fromLatin1(word);
    }
    return text;
}

} // namespace pebblenook::app
