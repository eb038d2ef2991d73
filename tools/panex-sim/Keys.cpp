/*
 * Turns a key name into the bytes that get typed into a pane. keyBytes first passes literal input
 * through untouched: one character, one short multi-byte character or a run of digits. Anything
 * else is lower-cased, split at the plus signs into modifiers and a final key, and encoded either
 * as a single character or through the table in namedKeys. An unknown modifier or key gives
 * nullopt, which the caller must check before it types anything.
 */
#include "Keys.hpp"

#include <cctype>
#include <map>
#include <vector>

namespace panexsim {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Cursor and editing keys: the final byte of their CSI form, or their whole sequence.
struct Named {
    std::string plain;
    char csiFinal; // 0 when the key has no modifiable CSI form
    std::string tildeCode;
};

// The table is built on the first call, which C++ makes thread-safe for a local static, and is
// only read afterwards, so callers need no lock.
const std::map<std::string, Named>& namedKeys() {
    static const std::map<std::string, Named> keys = {
        {"enter", {"\r", 0, ""}},        {"return", {"\r", 0, ""}},
        {"tab", {"\t", 0, ""}},          {"escape", {"\x1b", 0, ""}},
        {"esc", {"\x1b", 0, ""}},        {"backspace", {"\x7f", 0, ""}},
        {"bspace", {"\x7f", 0, ""}},     {"space", {" ", 0, ""}},
        {"up", {"\x1b[A", 'A', ""}},     {"down", {"\x1b[B", 'B', ""}},
        {"right", {"\x1b[C", 'C', ""}},  {"left", {"\x1b[D", 'D', ""}},
        {"home", {"\x1b[H", 'H', ""}},   {"end", {"\x1b[F", 'F', ""}},
        {"pageup", {"\x1b[5~", 0, "5"}}, {"pagedown", {"\x1b[6~", 0, "6"}},
        {"delete", {"\x1b[3~", 0, "3"}}, {"insert", {"\x1b[2~", 0, "2"}},
        {"f1", {"\x1bOP", 'P', ""}},     {"f2", {"\x1bOQ", 'Q', ""}},
        {"f3", {"\x1bOR", 'R', ""}},     {"f4", {"\x1bOS", 'S', ""}},
        {"f5", {"\x1b[15~", 0, "15"}},   {"f6", {"\x1b[17~", 0, "17"}},
        {"f7", {"\x1b[18~", 0, "18"}},   {"f8", {"\x1b[19~", 0, "19"}},
        {"f9", {"\x1b[20~", 0, "20"}},   {"f10", {"\x1b[21~", 0, "21"}},
        {"f11", {"\x1b[23~", 0, "23"}},  {"f12", {"\x1b[24~", 0, "24"}},
    };
    return keys;
}

} // namespace

std::optional<std::string> keyBytes(std::string_view rawName) {
    if (rawName.empty())
        return std::nullopt;
    // A single character is typed as itself, whatever its case.
    if (rawName.size() == 1)
        return std::string(rawName);
    // A first byte of 0xC0 or more starts a multi-byte UTF-8 character, at most four bytes long,
    // so "é" (0xC3 0xA9) is typed as it is. A plus sign sends the name on to the modifier parsing.
    if (rawName.size() <= 4 && static_cast<unsigned char>(rawName[0]) >= 0xC0 &&
        rawName.find('+') == std::string_view::npos)
        return std::string(rawName);
    // Digits of a menu number ("12") are typed as they are.
    bool digits = true;
    for (char c : rawName)
        digits = digits && std::isdigit(static_cast<unsigned char>(c));
    if (digits)
        return std::string(rawName);

    std::vector<std::string> parts;
    std::string name = lower(rawName);
    std::size_t start = 0;
    while (true) {
        auto plus = name.find('+', start);
        // A plus at the very end is the key itself, not a separator: "ctrl++" splits into "ctrl"
        // and "+".
        if (plus == std::string::npos || plus + 1 == name.size()) {
            parts.push_back(name.substr(start));
            break;
        }
        parts.push_back(name.substr(start, plus - start));
        start = plus + 1;
    }
    bool ctrl = false, alt = false, shift = false;
    // Every part but the last must be a modifier, in any order, so "up+ctrl" is refused.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const auto& m = parts[i];
        if (m == "ctrl" || m == "c" || m == "control")
            ctrl = true;
        else if (m == "alt" || m == "m" || m == "meta" || m == "option")
            alt = true;
        else if (m == "shift" || m == "s")
            shift = true;
        else
            return std::nullopt;
    }
    std::string key = parts.back();
    // The key itself keeps its case when it is a single letter ("ctrl+C" and "ctrl+c" agree).
    if (key.size() == 1) {
        unsigned char c = static_cast<unsigned char>(key[0]);
        if (shift && std::isalpha(c))
            c = static_cast<unsigned char>(std::toupper(c));
        std::string out;
        // Ctrl keeps the low five bits: "ctrl+c" is 0x63 & 0x1f = 0x03, and "ctrl+[" gives 0x1b,
        // the same byte as Escape.
        if (ctrl) {
            if (std::isalpha(c))
                out.push_back(static_cast<char>(std::tolower(c) & 0x1f));
            else if (c == '@' || c == ' ' || c == '2')
                out.push_back('\0');
            else if (c >= '[' && c <= '_')
                out.push_back(static_cast<char>(c & 0x1f));
            else if (c == '?')
                out.push_back('\x7f');
            else
                return std::nullopt;
        } else {
            out.push_back(static_cast<char>(c));
        }
        return alt ? "\x1b" + out : out;
    }
    auto it = namedKeys().find(key);
    if (it == namedKeys().end())
        return std::nullopt;
    const Named& named = it->second;
    // Shift+Tab has its own sequence. With Ctrl or Alt added, Tab falls through to the last
    // return, as it has neither a CSI final nor a tilde code.
    if (key == "tab" && shift && !ctrl && !alt)
        return std::string("\x1b[Z");
    // The xterm modifier number is one plus a bit for each modifier: ctrl+shift+up is 1 + 1 + 4 =
    // 6 and gives ESC [1;6A, while ctrl+delete gives ESC [3;5~.
    int modifier = 1 + (shift ? 1 : 0) + (alt ? 2 : 0) + (ctrl ? 4 : 0);
    if (modifier == 1)
        return named.plain;
    if (named.csiFinal)
        return "\x1b[1;" + std::to_string(modifier) + named.csiFinal;
    if (!named.tildeCode.empty())
        return "\x1b[" + named.tildeCode + ";" + std::to_string(modifier) + "~";
    // Keys without a modifiable form: Alt adds an escape in front; Ctrl and Shift change nothing.
    return alt ? "\x1b" + named.plain : named.plain;
}

} // namespace panexsim
