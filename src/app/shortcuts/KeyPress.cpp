/*
 * Turns a key press into the combinations to look up, trying the function key, then the named key,
 * then the typed character, and stopping at the first that applies.
 */
#include "app/shortcuts/KeyPress.hpp"

#include "platform/Text.hpp"

namespace tolvan {

namespace {

/// The text when it is exactly one character (grapheme cluster), else nothing.
std::optional<std::string> single(const std::string& value) {
    if (value.empty() || text::graphemeCount(value) != 1)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::vector<KeyCombo>> KeyPress::alternatives() const {
    KeyCombo first;
    first.ctrl = ctrl;
    first.alt = alt;
    first.shift = shift;
    first.cmd = cmd;
    // A number outside 1 to 35 is not refused here: the press falls through to the named key or
    // the character.
    if (functionKey && *functionKey >= 1 && *functionKey <= 35) {
        first.key = "f" + std::to_string(*functionKey);
        return std::vector<KeyCombo>{first};
    }
    if (namedKey) {
        first.key = *namedKey;
        return std::vector<KeyCombo>{first};
    }
    std::optional<std::string> character = single(text::lowercased(plain));
    if (!character)
        return std::nullopt;
    first.key = *character;
    std::vector<KeyCombo> result{first};
    // With shift held, "/" and "?" give shift+"/" and then "?" without shift, while "a" and "A"
    // give only shift+"a".
    if (shift)
        if (std::optional<std::string> symbol = single(shifted);
            symbol && text::lowercased(*symbol) != first.key) {
            KeyCombo second = first;
            second.shift = false;
            second.key = *symbol;
            result.push_back(second);
        }
    return result;
}

} // namespace tolvan
