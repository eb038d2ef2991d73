/*
 * Translates key combinations between the configuration's words and the desktop's. Both directions
 * parse the text into a KeyCombo and write it out again with the modifiers in a fixed order; the
 * reach decides what "cmd" means. stored() relies on shown() to tell whether a typed text differs
 * from the saved one.
 */
#include "app/settings/ShortcutWords.hpp"

#include "core/overview/KeyCombo.hpp"

#include <cctype>

namespace tolvan::ShortcutWords {

namespace {

// Keys by the names Qt and the desktop's shortcut lists give them.
std::string keyWord(const std::string& key) {
    static constexpr std::pair<std::string_view, std::string_view> names[] = {
        {"space", "Space"},
        {"enter", "Return"},
        {"esc", "Esc"},
        {"tab", "Tab"},
        {"backspace", "Backspace"},
        {"left", "Left"},
        {"right", "Right"},
        {"up", "Up"},
        {"down", "Down"}};
    for (const auto& [name, word] : names)
        if (name == key)
            return std::string(word);
    // Other keys get a capital first letter: "k" gives "K" and "f5" gives "F5". The cast matters
    // because toupper is undefined for negative char values.
    std::string out = key;
    if (!out.empty())
        out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

} // namespace

std::optional<Reach> reachOf(std::string_view key) {
    if (key == "keyboard.next")
        return Reach::desktop;
    if (key == "keyboard.palette" || key == "keyboard.search")
        return Reach::window;
    return std::nullopt;
}

std::optional<std::string> shown(std::string_view stored, Reach reach) {
    const std::optional<KeyCombo> combo = KeyCombo::parse(stored);
    if (!combo)
        return std::nullopt;
    // In the window Command is Control, so either word is the one Ctrl key.
    const bool ctrl = combo->ctrl || (reach == Reach::window && combo->cmd);
    // In the window "cmd" is already counted as Ctrl above, so "ctrl+cmd+k" shows there as
    // "Ctrl+K" and on the desktop as "Ctrl+Super+K".
    const bool super = reach == Reach::desktop && combo->cmd;
    std::string out;
    if (ctrl)
        out += "Ctrl+";
    if (combo->alt)
        out += "Alt+";
    if (combo->shift)
        out += "Shift+";
    if (super)
        out += "Super+";
    return out + keyWord(combo->key);
}

std::string stored(std::string_view typed, std::string_view stored, Reach reach) {
    const std::optional<KeyCombo> combo = KeyCombo::parse(typed);
    if (!combo)
        return std::string(typed);
    // `typed` has parsed, so its shown form exists and cannot equal that of a saved text that does
    // not parse; such a text is replaced. In the window a saved "ctrl+k" stays as it is when
    // "Ctrl+K" is typed, instead of becoming "cmd+k".
    if (shown(typed, reach) == shown(stored, reach))
        return std::string(stored);
    std::string out;
    // The window's Ctrl is the configuration's "cmd"; the desktop tells Ctrl and Super apart.
    if (reach == Reach::window ? combo->ctrl || combo->cmd : combo->ctrl)
        out += reach == Reach::window ? "cmd+" : "ctrl+";
    if (combo->alt)
        out += "alt+";
    if (combo->shift)
        out += "shift+";
    if (reach == Reach::desktop && combo->cmd)
        out += "cmd+";
    return out + combo->key;
}

} // namespace tolvan::ShortcutWords
