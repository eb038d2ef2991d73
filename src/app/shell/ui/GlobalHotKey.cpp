#include "app/shell/ui/GlobalHotKey.hpp"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QMetaObject>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <map>
#include <vector>

namespace tolvan {

namespace hotKeyText {

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool knownKey(const std::string& key) {
    return (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z') || key == "space" ||
           key == "return" || key == ";";
}

} // namespace hotKeyText

std::optional<HotKeyCombo> HotKeyCombo::parse(std::string_view spec) {
    const std::string lower = hotKeyText::lowered(spec);
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= lower.size()) {
        std::size_t plus = lower.find('+', start);
        if (plus == std::string::npos)
            plus = lower.size();
        if (plus > start)
            pieces.push_back(lower.substr(start, plus - start));
        start = plus + 1;
    }
    if (pieces.empty() || !hotKeyText::knownKey(pieces.back()))
        return std::nullopt;
    HotKeyCombo combo{pieces.back(), 0};
    static const std::map<std::string, unsigned, std::less<>> words = {
        {"cmd", command}, {"command", command}, {"ctrl", control}, {"control", control},
        {"alt", option},  {"option", option},   {"opt", option},   {"shift", shift}};
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i)
        if (auto word = words.find(pieces[i]); word != words.end())
            combo.modifiers |= word->second;
    return combo;
}

// The process's hot keys by identifier. Entries stay for the life of the process, as the keys
// the app registers do; a destroyed key only gives up its grab.
struct GlobalHotKeyFilter final : QAbstractNativeEventFilter {
    std::map<std::uint32_t, std::shared_ptr<GlobalHotKey>> registry;
    bool installed = false;

    static GlobalHotKeyFilter& shared() {
        static GlobalHotKeyFilter* filter = new GlobalHotKeyFilter;
        return *filter;
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t")
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
            return false;
        auto* press = static_cast<xcb_key_press_event_t*>(message);
        // Caps Lock and Num Lock (Mod2) do not change which combination was pressed.
        const std::uint16_t state = press->state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
        for (const auto& [identifier, key] : registry)
            if (key->grabbed_ && key->keycode_ == press->detail && key->x11Modifiers_ == state) {
                // Scheduled, not run inside event dispatch: the action may open windows.
                const std::uint32_t id = identifier;
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [this, id] {
                        if (auto found = registry.find(id); found != registry.end())
                            if (found->second->action_)
                                found->second->action_();
                    },
                    Qt::QueuedConnection);
                return true;
            }
        return false;
    }
};

namespace hotKeyX11 {

// The X11 session, when the app runs on one. Other platforms (the offscreen one among them) may
// still answer the interface, without a display behind it.
QNativeInterface::QX11Application* session() {
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = gui ? gui->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 && x11->display() && x11->connection() ? x11 : nullptr;
}

std::uint16_t modifiersOf(unsigned modifiers) {
    std::uint16_t out = 0;
    // The command key of other desktops is the Super key here: a global Ctrl+J would take the
    // key from every terminal.
    if (modifiers & HotKeyCombo::command)
        out |= Mod4Mask;
    if (modifiers & HotKeyCombo::control)
        out |= ControlMask;
    if (modifiers & HotKeyCombo::option)
        out |= Mod1Mask;
    if (modifiers & HotKeyCombo::shift)
        out |= ShiftMask;
    return out;
}

KeySym keysymOf(const std::string& key) {
    if (key == "space")
        return XK_space;
    if (key == "return")
        return XK_Return;
    if (key == ";")
        return XK_semicolon;
    return XK_a + (key[0] - 'a');
}

// Each combination is grabbed with and without Caps Lock and Num Lock, which X11 counts as
// modifiers of their own.
constexpr std::uint16_t lockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

} // namespace hotKeyX11

bool GlobalHotKey::available() {
    return hotKeyX11::session() != nullptr;
}

GlobalHotKey::GlobalHotKey(HotKeyCombo combo, std::function<void()> action,
                           std::uint32_t identifier)
    : combo_(std::move(combo)), action_(std::move(action)), identifier_(identifier) {}

std::shared_ptr<GlobalHotKey> GlobalHotKey::make(std::string_view spec,
                                                 std::function<void()> action) {
    std::optional<HotKeyCombo> combo = HotKeyCombo::parse(spec);
    if (!combo)
        return nullptr;
    GlobalHotKeyFilter& filter = GlobalHotKeyFilter::shared();
    const auto identifier = static_cast<std::uint32_t>(filter.registry.size() + 1);
    std::shared_ptr<GlobalHotKey> key(
        new GlobalHotKey(std::move(*combo), std::move(action), identifier));
    filter.registry[identifier] = key;
    key->grab();
    return key;
}

GlobalHotKey::~GlobalHotKey() {
    ungrab();
}

void GlobalHotKey::grab() {
    auto* session = hotKeyX11::session();
    if (!session)
        return;
    GlobalHotKeyFilter& filter = GlobalHotKeyFilter::shared();
    if (!filter.installed) {
        QCoreApplication::instance()->installNativeEventFilter(&filter);
        filter.installed = true;
    }
    keycode_ = XKeysymToKeycode(session->display(), hotKeyX11::keysymOf(combo_.key));
    x11Modifiers_ = hotKeyX11::modifiersOf(combo_.modifiers);
    if (keycode_ == 0)
        return;
    xcb_connection_t* connection = session->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    bool all = true;
    for (std::uint16_t lock : hotKeyX11::lockVariants) {
        xcb_void_cookie_t cookie =
            xcb_grab_key_checked(connection, 1, root, x11Modifiers_ | lock, keycode_,
                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
            all = false;
            std::free(error);
        }
    }
    grabbed_ = all;
}

void GlobalHotKey::ungrab() {
    grabbed_ = false;
    // Some of the lock variants may have been taken even when others were refused.
    if (keycode_ == 0)
        return;
    auto* session = hotKeyX11::session();
    if (!session)
        return;
    xcb_connection_t* connection = session->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    for (std::uint16_t lock : hotKeyX11::lockVariants)
        xcb_ungrab_key(connection, keycode_, root, x11Modifiers_ | lock);
    xcb_flush(connection);
}

} // namespace tolvan
