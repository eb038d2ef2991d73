/*
 * Reads key combinations from text into four modifier flags and one canonical key, writes them
 * back in a fixed modifier order, and hashes them. Parsing lowers each piece, sorts it into
 * modifier or key, and maps the key through the name table, so different spellings of one
 * combination compare equal and hash alike.
 */
#include "core/overview/KeyCombo.hpp"

#include "core/overview/AsciiText.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <functional>
#include <system_error>
#include <utility>

namespace tolvan {
namespace {

// Names the configuration may use for keys that are not a single printable character.
constexpr std::array<std::pair<std::string_view, std::string_view>, 25> keyNames{{
    {"space", "space"},
    {"enter", "enter"},
    {"return", "enter"},
    {"esc", "esc"},
    {"escape", "esc"},
    {"tab", "tab"},
    {"backspace", "backspace"},
    {"bs", "backspace"},
    {"left", "left"},
    {"right", "right"},
    {"up", "up"},
    {"down", "down"},
    {"minus", "-"},
    {"comma", ","},
    {"period", "."},
    {"slash", "/"},
    {"backslash", "\\"},
    {"quote", "'"},
    {"double_quote", "\""},
    {"double-quote", "\""},
    {"semicolon", ";"},
    {"colon", ":"},
    {"equal", "="},
    {"equals", "="},
    {"plus", "+"},
}};

// Accepts "f5" but not "f5x". A bare "f" is refused here and passes in parse as a single
// character.
bool isFunctionKey(std::string_view key) {
    if (key.size() < 2 || key.front() != 'f')
        return false;
    // The remainder must read whole as a decimal integer (a number too large does not).
    const std::string_view digits = key.substr(1);
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    return error == std::errc() && end == digits.data() + digits.size();
}

} // namespace

// The view returned points into the static table, so it stays valid after the name passed in is
// gone.
std::optional<std::string_view> KeyCombo::canonicalName(std::string_view name) {
    const std::string lower = asciiText::lowered(name);
    for (const auto& [from, to] : keyNames)
        if (from == lower)
            return to;
    return std::nullopt;
}

// "Ctrl + Shift + F5" splits into ctrl, shift and f5. Order does not matter, and a repeated
// modifier just sets its flag again.
std::optional<KeyCombo> KeyCombo::parse(std::string_view text) {
    KeyCombo combo;
    std::optional<std::string> key;
    std::size_t start = 0;
    while (true) {
        const std::size_t plus = text.find('+', start);
        const std::string_view piece = asciiText::trimBlank(
            text.substr(start, plus == std::string_view::npos ? text.npos : plus - start));
        // An empty piece rejects the whole text, which covers empty input and a leading, trailing
        // or doubled "+". The plus key is therefore written "plus".
        if (piece.empty())
            return std::nullopt;
        const std::string lower = asciiText::lowered(piece);
        if (lower == "ctrl" || lower == "control")
            combo.ctrl = true;
        else if (lower == "alt" || lower == "option" || lower == "meta")
            combo.alt = true;
        else if (lower == "shift")
            combo.shift = true;
        else if (lower == "cmd" || lower == "command" || lower == "super")
            combo.cmd = true;
        else if (key)
            return std::nullopt;
        else
            key = lower;
        if (plus == std::string_view::npos)
            break;
        start = plus + 1;
    }
    // Modifiers alone, as in "ctrl+shift", are not a combination.
    if (!key)
        return std::nullopt;
    // Names come first, so "minus" and "-" both end as "-". Otherwise a key must be a single byte
    // or a function key, which leaves out characters that take several bytes in UTF-8. Since the
    // piece is lowered, "A" gives "a" without setting shift.
    if (const auto name = canonicalName(*key))
        combo.key = std::string(*name);
    else if (key->size() == 1 || isFunctionKey(*key))
        combo.key = *key;
    else
        return std::nullopt;
    return combo;
}

std::string KeyCombo::description() const {
    std::string out;
    if (ctrl)
        out += "ctrl+";
    if (alt)
        out += "alt+";
    if (shift)
        out += "shift+";
    if (cmd)
        out += "cmd+";
    return out + key;
}

std::size_t KeyComboHash::operator()(const KeyCombo& combo) const {
    std::size_t h = std::hash<std::string>{}(combo.key);
    // Each modifier has its own bit, so ctrl with shift gives 5. The multiplication spreads these
    // low bits over the word before they are mixed with the key's hash; without modifiers the
    // key's hash stays as it is.
    const unsigned bits = (combo.ctrl ? 1U : 0U) | (combo.alt ? 2U : 0U) | (combo.shift ? 4U : 0U) |
                          (combo.cmd ? 8U : 0U);
    return h ^ (static_cast<std::size_t>(bits) * 0x9e3779b97f4a7c15ULL);
}

} // namespace tolvan
