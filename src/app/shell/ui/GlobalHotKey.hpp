#pragma once
// A system-wide key combination that runs an action whichever application is in front. On an
// X11 session the key is grabbed on the root window; elsewhere (Wayland without a grab, the
// offscreen platform) nothing can be grabbed and `available()` says so.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tolvan {

/// A key combination as the settings write it: modifier words and a key joined by "+"
/// ("cmd+shift+j"), case-insensitive.
struct HotKeyCombo {
    enum Modifier : unsigned { command = 1, control = 2, option = 4, shift = 8 };
    /// "a" to "z", "space", "return" or ";".
    std::string key;
    unsigned modifiers = 0;
    bool operator==(const HotKeyCombo&) const = default;

    /// Empty pieces are dropped; the last piece is the key and must be in the key table;
    /// unknown modifier words are ignored. Nothing when there is no key or it is not known.
    static std::optional<HotKeyCombo> parse(std::string_view spec);
};

class GlobalHotKey {
public:
    /// Parses `spec` and grabs the combination; nothing when the spec cannot be parsed. A
    /// combination the desktop refuses (another client holds it, no X11 session) still yields
    /// an object, whose `grabbed()` is false. The action runs on the main thread.
    static std::shared_ptr<GlobalHotKey> make(std::string_view spec, std::function<void()> action);
    /// Whether this session lets the app grab keys at all.
    static bool available();

    ~GlobalHotKey();
    GlobalHotKey(const GlobalHotKey&) = delete;
    GlobalHotKey& operator=(const GlobalHotKey&) = delete;

    /// This key's number among the process's hot keys (the first is 1).
    std::uint32_t identifier() const { return identifier_; }
    const HotKeyCombo& combo() const { return combo_; }
    bool grabbed() const { return grabbed_; }

private:
    GlobalHotKey(HotKeyCombo combo, std::function<void()> action, std::uint32_t identifier);
    void grab();
    void ungrab();
    friend struct GlobalHotKeyFilter;

    HotKeyCombo combo_;
    std::function<void()> action_;
    std::uint32_t identifier_;
    bool grabbed_ = false;
    std::uint8_t keycode_ = 0;
    std::uint16_t x11Modifiers_ = 0;
};

} // namespace tolvan
