#include "Pebblenook/PebblenookApp/GlobalHotKey.hpp"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <charconv>
#include <cstdlib>
#include <memory>
#include <vector>

namespace pebblenook::app {

namespace {

// NumLock and CapsLock change the state the server reports; each grab is made
// in all four combinations of them so the shortcut works either way.
constexpr std::uint16_t numLock = XCB_MOD_MASK_2;
constexpr std::uint16_t capsLock = XCB_MOD_MASK_LOCK;
constexpr std::uint16_t lockVariants[] = {0, numLock, capsLock, numLock | capsLock};

xcb_connection_t* connection() {
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!gui) return nullptr;
    auto* x11 = gui->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

std::uint16_t xState(std::uint32_t mask) {
    std::uint16_t state = 0;
    if (mask & GlobalHotKey::shiftMask) state |= XCB_MOD_MASK_SHIFT;
    if (mask & GlobalHotKey::controlMask) state |= XCB_MOD_MASK_CONTROL;
    if (mask & GlobalHotKey::optionMask) state |= XCB_MOD_MASK_1;
    if (mask & GlobalHotKey::commandMask) state |= XCB_MOD_MASK_4;
    return state;
}

// The first key code whose mapping holds the keysym; 0 when the keyboard has none.
std::uint8_t keyCodeOf(xcb_connection_t* c, std::uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> reply(
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, std::uint8_t(first), std::uint8_t(count)), nullptr),
        &std::free);
    if (!reply) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    const int perCode = reply->keysyms_per_keycode;
    const int length = xcb_get_keyboard_mapping_keysyms_length(reply.get());
    for (int i = 0; i < length; ++i) {
        if (syms[i] == keysym) return std::uint8_t(first + i / perCode);
    }
    return 0;
}

} // namespace

// Sees the X server's key presses before Qt does and runs the matching key's action.
class GlobalHotKey::Filter : public QAbstractNativeEventFilter {
public:
    static void install() {
        // Lives as long as the process; Qt keeps only a pointer and forgets it when the filter goes.
        static Filter instance;
        static bool installed = false;
        if (installed) return;
        installed = true;
        QCoreApplication::instance()->installNativeEventFilter(&instance);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_KEY_PRESS) return false;
        const auto* press = static_cast<const xcb_key_press_event_t*>(message);
        const std::uint16_t state = press->state & ~(numLock | capsLock) & 0xff;
        for (const auto& [id, key] : registry_) {
            if (!key->registered_ || key->grabbedKey_ != press->detail || key->grabbedState_ != state) continue;
            // Runs after the event is done with, so the action may show or hide windows freely.
            QTimer::singleShot(0, QCoreApplication::instance(), [id = id] { GlobalHotKey::press(id); });
            return true;
        }
        return false;
    }
};

GlobalHotKey::GlobalHotKey(std::uint32_t keyCode, std::uint32_t modifiers, std::function<void()> action)
    : action_(std::move(action)), id_(nextId_++) {
    registry_[id_] = this;
    xcb_connection_t* c = connection();
    if (!c) return;
    Filter::install();
    const std::uint8_t code = keyCodeOf(c, keyCode);
    if (code == 0) return;
    const std::uint16_t state = xState(modifiers);
    const xcb_window_t root = rootWindow(c);
    std::vector<std::uint16_t> grabbed;
    bool refused = false;
    for (const std::uint16_t lock : lockVariants) {
        const xcb_void_cookie_t cookie = xcb_grab_key_checked(c, 1, root, state | lock, code, XCB_GRAB_MODE_ASYNC,
                                                              XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
            std::free(error);
            refused = true;
            break;
        }
        grabbed.push_back(state | lock);
    }
    if (refused) {
        // Another client holds the combination: give back what was taken.
        for (const std::uint16_t taken : grabbed) xcb_ungrab_key(c, code, root, taken);
        xcb_flush(c);
        return;
    }
    xcb_flush(c);
    grabbedKey_ = code;
    grabbedState_ = state;
    registered_ = true;
}

GlobalHotKey::~GlobalHotKey() {
    registry_.erase(id_);
    if (!registered_) return;
    if (xcb_connection_t* c = connection()) {
        const xcb_window_t root = rootWindow(c);
        for (const std::uint16_t lock : lockVariants) xcb_ungrab_key(c, grabbedKey_, root, grabbedState_ | lock);
        xcb_flush(c);
    }
}

bool GlobalHotKey::press(std::uint32_t id) {
    const auto key = registry_.find(id);
    if (key == registry_.end()) return false;
    // The action may drop this very key (a new shortcut); keep it alive for the call.
    const std::function<void()> action = key->second->action_;
    if (action) action();
    return true;
}

std::uint32_t GlobalHotKey::maskFor(Qt::KeyboardModifiers modifiers) {
    std::uint32_t mask = 0;
    if (modifiers & Qt::ControlModifier) mask |= controlMask;
    if (modifiers & Qt::AltModifier) mask |= optionMask;
    if (modifiers & Qt::ShiftModifier) mask |= shiftMask;
    if (modifiers & Qt::MetaModifier) mask |= commandMask;
    return mask;
}

std::uint32_t GlobalHotKey::parse(std::string_view text, std::uint32_t fallback) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return fallback;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return fallback;
    return value;
}

} // namespace pebblenook::app
