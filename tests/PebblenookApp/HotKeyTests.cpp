/*
 * Tests GlobalHotKey's parsing of stored numbers, its mapping of Qt modifiers to stored mask bits
 * and its registry of live keys by id. It also tests how AppDelegate reports and stores a shortcut
 * whose grab is refused. That last test relies on the offscreen platform refusing every grab.
 */
#include "AppFixture.hpp"

#include "Pebblenook/PebblenookApp/AppDelegate.hpp"
#include "Pebblenook/PebblenookApp/GlobalHotKey.hpp"

namespace pebblenook::test {
namespace {

using app::AppDelegate;
using app::GlobalHotKey;

TEST(GlobalHotKey, StoredNumbersParseOrFallBack) {
    // parse accepts one optional leading '+' then digits that fit in 32 bits; 4294967295 still
    // fits. Anything else falls back to the given 7: empty text, a '-', 4294967296, trailing
    // letters, a leading space, a bare '+' or a doubled '+'.
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"32", 32},   {"+107", 107}, {"4294967295", 4294967295u}, {"", 7},   {"abc", 7},  {"-1", 7},
        {"4294967296", 7}, {"12x", 7}, {" 12", 7}, {"+", 7}, {"++1", 7},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(GlobalHotKey::parse(text, 7), expected) << '"' << text << '"';
}

TEST(GlobalHotKey, QtModifiersMapToTheStoredBits) {
    EXPECT_EQ(GlobalHotKey::maskFor(Qt::AltModifier), GlobalHotKey::optionMask);
    // Ctrl and Alt together give exactly defaultMods, the mask of the default shortcut.
    EXPECT_EQ(GlobalHotKey::maskFor(Qt::ControlModifier | Qt::AltModifier), GlobalHotKey::defaultMods);
    EXPECT_EQ(GlobalHotKey::maskFor(Qt::ControlModifier | Qt::ShiftModifier), 0x1000u | 0x200u);
    // Meta alone yields 0x100, and the keypad flag adds no bit.
    EXPECT_EQ(GlobalHotKey::maskFor(Qt::MetaModifier | Qt::KeypadModifier), 0x100u) << "keypad is ignored";
}

TEST(GlobalHotKey, KeysHaveTheirOwnIdsAndLeaveTheRegistryWhenDropped) {
    int pressed = 0;
    auto first = std::make_unique<GlobalHotKey>(32, GlobalHotKey::defaultMods, [&] { ++pressed; });
    GlobalHotKey second(33, GlobalHotKey::defaultMods, [] {});
    // Ids rise in creation order, so the key made second has the larger id.
    EXPECT_GT(second.id(), first->id());
    EXPECT_TRUE(GlobalHotKey::press(first->id()));
    EXPECT_EQ(pressed, 1);
    const std::uint32_t gone = first->id();
    first.reset();
    // Destroying a key removes its id from the registry: press then returns false and the callback
    // is not called again.
    EXPECT_FALSE(GlobalHotKey::press(gone));
    EXPECT_EQ(pressed, 1);
}

// The offscreen platform has no X server, so every grab is refused: the failure
// paths of the delegate, as with a shortcut taken by another program.
TEST_F(AppShellTest, ARefusedShortcutIsReportedAndNothingIsStored) {
    auto model = makeModel();
    AppDelegate delegate(*model);
    // With the grab refused, no key is kept and the default label stays, together with a message
    // asking for another shortcut.
    delegate.applyHotKey();
    EXPECT_EQ(delegate.hotKey(), nullptr);
    EXPECT_EQ(model->hotKeyLabel(), "Ctrl+Alt+Space");
    EXPECT_EQ(model->hotKeyMessage(), "Ctrl+Alt+Space is in use by another app. Choose a different shortcut.");

    model->catalog().setSetting("hotkey_label", "Ctrl+K");
    // The attempted shortcut is refused, so the label goes back to the one stored in hotkey_label.
    // The message names both the attempted and the kept label, and no hotkey_code row is written.
    delegate.setHotKey(0x6b, GlobalHotKey::controlMask, "Ctrl+Shift+J");
    EXPECT_EQ(model->hotKeyLabel(), "Ctrl+K") << "the stored shortcut's label is back";
    EXPECT_EQ(model->hotKeyMessage(), "Ctrl+Shift+J is in use by another app. Keeping Ctrl+K.");
    EXPECT_EQ(setting(*model, "hotkey_code"), "<none>");

    // A reset leaves all three shortcut settings reading empty and tries the default again, which
    // is refused once more.
    delegate.resetHotKey();
    for (const char* key : {"hotkey_code", "hotkey_mods", "hotkey_label"}) EXPECT_EQ(setting(*model, key), "") << key;
    EXPECT_EQ(model->hotKeyLabel(), "Ctrl+Alt+Space");
    EXPECT_EQ(model->hotKeyMessage(), "Ctrl+Alt+Space is in use by another app. Choose a different shortcut.");
}

} // namespace
} // namespace pebblenook::test
