/*
 * Keeps track of the mouse modes a program turns on and rewrites a client's mouse reports to suit
 * them. observe reads the program's output and updates the tracking mode and the SGR flag, the
 * only state held. route later finds the reports in typed input and hands each to report, which
 * drops it or encodes it by that state. Output therefore has to be observed before the input that
 * depends on it is routed.
 */
#include "MouseModes.hpp"

#include <cctype>
#include <charconv>
#include <optional>

namespace panexsim {

namespace {

// Flags added to the button number in a report: 0 is a left press, 32 a move with the left button
// held, and 35 a move with none.
constexpr int motionBit = 32;
constexpr int wheelBit = 64;
constexpr int modifierBits = 4 | 8 | 16; // shift, meta, control
constexpr int noButton = 3;

/// The number at `text[at]`, moving `at` past it; nothing when no digit is there.
std::optional<int> number(std::string_view text, std::size_t& at) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    // Digits too large for an int also give nothing, and `at` then stays where it was.
    if (error != std::errc() || end == text.data() + at)
        return std::nullopt;
    at = static_cast<std::size_t>(end - text.data());
    return value;
}

} // namespace

void MouseModes::setMode(int mode, bool on) {
    switch (mode) {
    case 9:
    case 1000:
    case 1002:
    case 1003:
        if (!on)
            tracking_ = Tracking::off;
        else
            tracking_ = mode == 9      ? Tracking::presses
                        : mode == 1000 ? Tracking::clicks
                        : mode == 1002 ? Tracking::drags
                                       : Tracking::motion;
        break;
    // The form is kept apart from the tracking mode, so a program may set the two in either order,
    // and ending tracking leaves the form as it was.
    case 1006:
        sgr_ = on;
        break;
    default:
        break;
    }
}

void MouseModes::observe(std::string_view output) {
    for (std::size_t at = output.find('\x1b'); at != std::string_view::npos;
         at = output.find('\x1b', at + 1)) {
        if (at + 1 < output.size() && output[at + 1] == 'c') { // a full reset
            tracking_ = Tracking::off;
            sgr_ = false;
            continue;
        }
        // An ESC at the very end is no problem: substr accepts a start equal to the size and
        // returns empty text.
        if (output.substr(at + 1, 2) != "[?")
            continue;
        // ESC [ ? Pm h sets the listed modes, ESC [ ? Pm l resets them.
        std::size_t end = at + 3;
        while (end < output.size() &&
               (std::isdigit(static_cast<unsigned char>(output[end])) || output[end] == ';'))
            ++end;
        // Any other final byte, or output that ends here, means the sequence changes no mode.
        if (end >= output.size() || (output[end] != 'h' && output[end] != 'l'))
            continue;
        const bool on = output[end] == 'h';
        // One sequence may carry several modes: ESC [ ? 1002 ; 1006 h turns on both drags and the
        // SGR form.
        for (std::size_t k = at + 3; k < end;) {
            if (std::optional<int> mode = number(output, k))
                setMode(*mode, on);
            else
                ++k; // an empty parameter
            if (k < end && output[k] == ';')
                ++k;
        }
    }
}

// First decides whether the tracking mode wants the event, then writes it in the form the program
// chose.
std::string MouseModes::report(int button, int col, int row, bool pressed) const {
    const bool wheel = (button & wheelBit) != 0;
    const bool motion = (button & motionBit) != 0;
    switch (tracking_) {
    case Tracking::off:
        return {};
    case Tracking::presses:
        if (!pressed || motion)
            return {};
        button &= ~modifierBits; // the oldest mode tells of no keys held
        break;
    case Tracking::clicks:
        if (motion)
            return {};
        break;
    case Tracking::drags:
        // The low two bits hold the button, and 3 there means none: 35 is dropped, while 32, a
        // left drag, goes on.
        if (motion && !wheel && (button & 3) == noButton)
            return {}; // a move with no button held
        break;
    case Tracking::motion:
        break;
    }
    if (sgr_)
        return "\x1b[<" + std::to_string(button) + ";" + std::to_string(col) + ";" +
               std::to_string(row) + (pressed ? "M" : "m");
    // xterm's original form: each number offset by 32 in one byte, a release as button 3; a
    // cell beyond what a byte holds cannot be told.
    if (col > 223 || row > 223)
        return {};
    // This form has no release of its own: a left release with control held, 16, becomes 19 and is
    // sent as byte 51. A wheel code is kept as it is, since turning it into a release would lose
    // the direction.
    int code = pressed || wheel ? button : (button & ~3 & ~motionBit) | noButton;
    return std::string("\x1b[M") + static_cast<char>(32 + code) + static_cast<char>(32 + col) +
           static_cast<char>(32 + row);
}

std::string MouseModes::route(std::string_view typed) const {
    std::string out;
    out.reserve(typed.size());
    // Marks the end of the input already dealt with. A sequence that fails to parse leaves it
    // alone, so those bytes are copied later as ordinary text.
    std::size_t done = 0;
    for (std::size_t at = typed.find("\x1b[<"); at != std::string_view::npos;
         at = typed.find("\x1b[<", at + 1)) {
        std::size_t k = at + 3;
        std::optional<int> button = number(typed, k);
        if (!button || k >= typed.size() || typed[k++] != ';')
            continue;
        std::optional<int> col = number(typed, k);
        if (!col || k >= typed.size() || typed[k++] != ';')
            continue;
        std::optional<int> row = number(typed, k);
        if (!row || k >= typed.size() || (typed[k] != 'M' && typed[k] != 'm'))
            continue;
        // Copies the text before the report, then what becomes of the report itself. With tracking
        // off, "a", a report and "b" come out as "ab".
        out.append(typed.substr(done, at - done));
        out += report(*button, *col, *row, typed[k] == 'M');
        done = k + 1;
        // Lets the next search start just after the report's final letter.
        at = k;
    }
    out.append(typed.substr(done));
    return out;
}

} // namespace panexsim
