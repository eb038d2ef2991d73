#pragma once
// One key-down event as the window system reports it, reduced to what the multiplexer's key
// map needs, and the key combinations it stands for.

#include "core/overview/KeyCombo.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tolvan {

struct KeyPress {
    /// 1 to 35 for the function keys F1 to F35.
    std::optional<int> functionKey;
    /// The key's name when it is one of enter, tab, space, esc, backspace and the arrows.
    std::optional<std::string> namedKey;
    /// The characters the key types with no modifiers applied.
    std::string plain;
    /// The characters the key types with only shift applied (read when shift is held).
    std::string shifted;
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool cmd = false;

    /// The combinations the press stands for, the one to try first first: a function key or a
    /// named key alone; else the plain character lower-cased, followed, when shift is held and
    /// the shifted character is another symbol (not the same letter), by that symbol without
    /// shift. Nothing when the plain characters are not exactly one character.
    std::optional<std::vector<KeyCombo>> alternatives() const;
};

} // namespace tolvan
