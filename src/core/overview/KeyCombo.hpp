#pragma once
// A key combination as the multiplexer's configuration writes it (ctrl+b, prefix+shift+tab's
// shift+tab part): four modifiers and one canonical key.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tolvan {

struct KeyCombo {
    std::string key;
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool cmd = false;

    /// Reads a combination such as "Ctrl + Shift + F5"; nothing when the text is not one
    /// combination of known modifiers and exactly one known key.
    static std::optional<KeyCombo> parse(std::string_view text);

    /// The canonical key for a key name ("return" gives "enter"); nothing for an unknown name.
    /// Looked up lower-cased.
    static std::optional<std::string_view> canonicalName(std::string_view name);

    /// The set modifiers in the order ctrl, alt, shift, cmd, then the key, joined by "+".
    std::string description() const;

    bool operator==(const KeyCombo&) const = default;
};

struct KeyComboHash {
    std::size_t operator()(const KeyCombo& combo) const;
};

} // namespace tolvan
