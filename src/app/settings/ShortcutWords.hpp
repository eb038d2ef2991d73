#pragma once
// The keyboard settings as a Linux desktop writes keys. The configuration keeps the words it was
// written in ("cmd+k"), which the app reads two ways: inside the window "cmd" is the Control key
// (the key Linux programs use where a Mac uses Command), while the global "Next" key grabs "cmd"
// as the Super key. The settings screen shows what is actually pressed ("Ctrl+K", "Super+J") and
// writes a typed combination back in the configuration's words.

#include <optional>
#include <string>
#include <string_view>

namespace tolvan::ShortcutWords {

/// How a key setting is read: by the window's own shortcuts or by the desktop's key grab.
enum class Reach { window, desktop };

/// The reach of a keyboard setting ("keyboard.next" is the desktop's; "keyboard.palette" and
/// "keyboard.search" the window's); nothing for a key that is no shortcut.
std::optional<Reach> reachOf(std::string_view key);

/// The combination in the desktop's words, modifiers in the order Ctrl, Alt, Shift, Super and
/// the key capitalised ("cmd+shift+k" in the window gives "Ctrl+Shift+K", on the desktop
/// "Shift+Super+K"); nothing when the text is not one combination. The window's texts are key
/// sequences Qt reads as they stand.
std::optional<std::string> shown(std::string_view stored, Reach reach);

/// What to store for a combination typed in the desktop's words: `stored` itself when the typed
/// text shows as `stored` does (a field left as it was keeps the file's bytes); otherwise the
/// combination in the configuration's words ("Ctrl+P" in the window gives "cmd+p", "Super+N"
/// on the desktop "cmd+n", "Ctrl+Alt+N" there "ctrl+alt+n"); the typed text as it stands when
/// it is not one combination.
std::string stored(std::string_view typed, std::string_view stored, Reach reach);

} // namespace tolvan::ShortcutWords
