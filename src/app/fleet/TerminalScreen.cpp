#include "app/fleet/TerminalScreen.hpp"

#include "platform/Text.hpp"

#include <vterm.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace tolvan {

struct TerminalScreen::Parts {
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    VTermScreenCallbacks callbacks{};
};

namespace {

/// A title longer than this is kept cut: a window title is one short line.
constexpr std::size_t titleLimit = 256;

VTermModifier modifierBits(TerminalModifiers modifiers) {
    int bits = VTERM_MOD_NONE;
    if (modifiers.shift)
        bits |= VTERM_MOD_SHIFT;
    if (modifiers.alt)
        bits |= VTERM_MOD_ALT;
    if (modifiers.ctrl)
        bits |= VTERM_MOD_CTRL;
    return static_cast<VTermModifier>(bits);
}

VTermKey vtermKey(TerminalKey key) {
    switch (key) {
    case TerminalKey::enter:
        return VTERM_KEY_ENTER;
    case TerminalKey::tab:
        return VTERM_KEY_TAB;
    case TerminalKey::backspace:
        return VTERM_KEY_BACKSPACE;
    case TerminalKey::escape:
        return VTERM_KEY_ESCAPE;
    case TerminalKey::up:
        return VTERM_KEY_UP;
    case TerminalKey::down:
        return VTERM_KEY_DOWN;
    case TerminalKey::left:
        return VTERM_KEY_LEFT;
    case TerminalKey::right:
        return VTERM_KEY_RIGHT;
    case TerminalKey::insert:
        return VTERM_KEY_INS;
    case TerminalKey::del:
        return VTERM_KEY_DEL;
    case TerminalKey::home:
        return VTERM_KEY_HOME;
    case TerminalKey::end:
        return VTERM_KEY_END;
    case TerminalKey::pageUp:
        return VTERM_KEY_PAGEUP;
    case TerminalKey::pageDown:
        return VTERM_KEY_PAGEDOWN;
    default:
        return static_cast<VTermKey>(VTERM_KEY_FUNCTION_0 + 1 +
                                     (static_cast<int>(key) - static_cast<int>(TerminalKey::f1)));
    }
}

std::uint32_t rgb(const VTermScreen* screen, VTermColor color) {
    vterm_screen_convert_color_to_rgb(screen, &color);
    return (std::uint32_t(color.rgb.red) << 16) | (std::uint32_t(color.rgb.green) << 8) |
           color.rgb.blue;
}

} // namespace

std::string TerminalScreen::validUTF8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
        unsigned char c = s[i];
        std::size_t length = c < 0x80           ? 1
                             : (c >> 5) == 0x6  ? 2
                             : (c >> 4) == 0xE  ? 3
                             : (c >> 3) == 0x1E ? 4
                                                : 0;
        bool valid = length > 0 && i + length <= n;
        for (std::size_t k = 1; valid && k < length; ++k)
            valid = (s[i + k] & 0xC0) == 0x80;
        if (valid && length > 1) {
            // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
            std::uint32_t v = c & (0x7F >> length);
            for (std::size_t k = 1; k < length; ++k)
                v = (v << 6) | (s[i + k] & 0x3F);
            static constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
            valid = v >= least[length] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF);
        }
        if (!valid) {
            out += "\xEF\xBF\xBD";
            // Skip the lead byte and any continuation bytes that belong to the broken sequence.
            ++i;
            while (i < n && (s[i] & 0xC0) == 0x80 && length > 1) {
                ++i;
                --length;
            }
            continue;
        }
        out.append(bytes.substr(i, length));
        i += length;
    }
    return out;
}

TerminalScreen::TerminalScreen(int cols, int rows)
    : vt_(std::make_unique<Parts>()), cols_(std::clamp(cols, minCols, maxCols)),
      rows_(std::clamp(rows, 1, maxRows)) {
    vt_->vt = vterm_new(rows_, cols_);
    vterm_set_utf8(vt_->vt, 1);
    vterm_output_set_callback(
        vt_->vt,
        [](const char* bytes, std::size_t length, void* user) {
            auto* self = static_cast<TerminalScreen*>(user);
            // Only what a key or a mouse report asked for is kept; answers to the output's
            // queries are not this terminal's to give.
            if (self->collecting_)
                self->output_.append(bytes, length);
        },
        this);
    vt_->screen = vterm_obtain_screen(vt_->vt);
    vt_->callbacks.movecursor = [](VTermPos pos, VTermPos, int, void* user) {
        auto* self = static_cast<TerminalScreen*>(user);
        // Kept on the grid whatever libvterm reports.
        self->cursorRow_ = std::clamp(pos.row, 0, self->rows_ - 1);
        self->cursorCol_ = std::clamp(pos.col, 0, self->cols_);
        return 1;
    };
    vt_->callbacks.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
        return settermprop(static_cast<int>(prop), value, user);
    };
    // Scrolled-off lines are not kept: the pane's scrollback lives in the multiplexer.
    vterm_screen_set_callbacks(vt_->screen, &vt_->callbacks, this);
    vterm_screen_enable_altscreen(vt_->screen, 1);
    vterm_screen_reset(vt_->screen, 1);
}

TerminalScreen::~TerminalScreen() {
    vterm_free(vt_->vt);
}

int TerminalScreen::settermprop(int prop, const void* raw, void* user) {
    auto* self = static_cast<TerminalScreen*>(user);
    const auto* value = static_cast<const VTermValue*>(raw);
    switch (static_cast<VTermProp>(prop)) {
    case VTERM_PROP_CURSORVISIBLE:
        self->cursorVisible_ = value->boolean != 0;
        if (self->onCursorVisibility)
            self->onCursorVisibility(self->cursorVisible_);
        break;
    case VTERM_PROP_MOUSE:
        self->mouseMode_ = value->number;
        break;
    case VTERM_PROP_TITLE:
        self->title_ = value->string ? std::string(value->string).substr(0, titleLimit) : "";
        break;
    default:
        break;
    }
    return 1;
}

void TerminalScreen::feed(std::string_view bytes) {
    // Output arrives in pieces cut anywhere, also inside a character, and the emulator would
    // show each half as a broken character: the unfinished end waits for the next piece.
    std::string joined;
    if (!carry_.empty()) {
        joined = std::exchange(carry_, std::string()) + std::string(bytes);
        bytes = joined;
    }
    std::size_t keep = unfinishedTail(bytes);
    carry_.assign(bytes.substr(bytes.size() - keep));
    bytes.remove_suffix(keep);
    // libvterm's own decoding of broken UTF-8 depends on where its input was cut (and so would
    // what is drawn), so it is given only valid text.
    const std::string text = withoutRepeats(validUTF8(bytes));
    if (!text.empty())
        vterm_input_write(vt_->vt, text.data(), text.size());
    vterm_screen_flush_damage(vt_->screen);
}

namespace {

/// Whether libvterm can hold a control sequence begun so far: it writes past its arrays when a
/// sequence has more than 16 arguments, so such a sequence (and any long one, which keeps the
/// filter's memory bounded) is left out whole.
bool sane(std::string_view parameters) {
    constexpr std::size_t lengthLimit = 64;
    constexpr int argumentLimit = 16;
    constexpr int markLimit = 2; // leading private marks (< = > ?) and intermediate bytes
    if (parameters.size() > lengthLimit)
        return false;
    int separators = 0;
    int leaders = 0;
    int intermediates = 0;
    for (const char byte : parameters) {
        const auto c = static_cast<unsigned char>(byte);
        separators += c == ';' || c == ':';
        leaders += c >= 0x3C && c <= 0x3F;
        intermediates += c >= 0x20 && c <= 0x2F;
    }
    return separators < argumentLimit && leaders <= markLimit && intermediates <= markLimit;
}

} // namespace

std::string TerminalScreen::withoutRepeats(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (scan_ != Scan::text) {
            // Inside a sequence libvterm restarts at ESC, gives up at CAN and SUB, and runs
            // other controls (and skips DEL) as they come, leaving the sequence open.
            // The sequence given up is left out whole: passed on unfinished, it would take up
            // whatever comes next in libvterm, which never sees what ends it here.
            if (c == 0x1B) {
                sequence_.assign(1, char(c));
                scan_ = Scan::escape;
                continue;
            }
            if (c == 0x18 || c == 0x1A) {
                out += char(c);
                scan_ = Scan::text;
                continue;
            }
            if (c < 0x20 || c == 0x7F) {
                out += char(c);
                continue;
            }
            // libvterm reads past characters beyond ASCII inside a sequence; they are left out
            // here, so that what follows them is seen as libvterm will see it.
            if (c >= 0x80)
                continue;
        }
        switch (scan_) {
        case Scan::text:
            if (c == 0x1B) {
                scan_ = Scan::escape;
                sequence_.assign(1, char(c));
            } else if (c == 0xC2 && i + 1 < text.size() &&
                       (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80) {
                // The C1 controls U+0080 ... U+009F are left out: no program writes them as
                // UTF-8, and libvterm moves its cursor off the grid on some of them.
                ++i;
            } else {
                out += char(c);
            }
            break;
        case Scan::escape:
            sequence_ += char(c);
            if (c == '[') {
                scan_ = Scan::control;
                parameters_ = sequence_.size();
            } else if (c >= 0x20 && c <= 0x2F) {
                // An intermediate byte: libvterm stays in the escape (and still takes "["),
                // however many come; past a few they are not kept.
                if (sequence_.size() > 4)
                    sequence_.pop_back();
            } else {
                out += sequence_;
                scan_ = Scan::text;
            }
            break;
        case Scan::control:
            sequence_ += char(c);
            if (c >= 0x40 && c <= 0x7E) {
                // Parameters only, then "b": a repeat. Anything else passes on whole.
                const bool repeat =
                    c == 'b' && std::all_of(sequence_.begin() + parameters_, sequence_.end() - 1,
                                            [](char p) { return p >= 0x30 && p <= 0x3F; });
                if (!repeat)
                    out += sequence_;
                scan_ = Scan::text;
            } else if (!sane(std::string_view(sequence_).substr(parameters_))) {
                sequence_.clear();
                scan_ = Scan::discard;
            }
            break;
        case Scan::discard:
            if (c >= 0x40 && c <= 0x7E)
                scan_ = Scan::text;
            break;
        }
    }
    return out;
}

std::size_t TerminalScreen::unfinishedTail(std::string_view bytes) {
    // Look back over at most three bytes for the lead byte of a character that needs more.
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((c & 0xC0) == 0x80)
            continue; // a continuation byte: keep looking for its lead
        std::size_t length = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

void TerminalScreen::resize(int cols, int rows) {
    cols = std::clamp(cols, minCols, maxCols);
    rows = std::clamp(rows, 1, maxRows);
    if (cols == cols_ && rows == rows_)
        return;
    cols_ = cols;
    rows_ = rows;
    vterm_set_size(vt_->vt, rows, cols);
    cursorRow_ = std::min(cursorRow_, rows - 1);
    cursorCol_ = std::min(cursorCol_, cols - 1);
}

TerminalCell TerminalScreen::cell(int row, int col) const {
    TerminalCell cell;
    if (row < 0 || row >= rows_ || col < 0 || col >= cols_)
        return cell;
    VTermScreenCell raw;
    if (!vterm_screen_get_cell(vt_->screen, VTermPos{row, col}, &raw))
        return cell;
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i] != 0; ++i)
        tolvan::text::appendUTF8(cell.text, raw.chars[i]);
    if (raw.chars[0] == static_cast<std::uint32_t>(-1))
        cell.text.clear(); // the right half of a wide character
    cell.width = raw.width == 2 ? 2 : 1;
    cell.defaultForeground = VTERM_COLOR_IS_DEFAULT_FG(&raw.fg);
    cell.defaultBackground = VTERM_COLOR_IS_DEFAULT_BG(&raw.bg);
    if (!cell.defaultForeground)
        cell.foreground = rgb(vt_->screen, raw.fg);
    if (!cell.defaultBackground)
        cell.background = rgb(vt_->screen, raw.bg);
    cell.bold = raw.attrs.bold;
    cell.italic = raw.attrs.italic;
    cell.underline = raw.attrs.underline != 0;
    cell.reverse = raw.attrs.reverse;
    cell.strike = raw.attrs.strike;
    return cell;
}

std::string TerminalScreen::rowText(int row) const {
    std::string line;
    if (row < 0 || row >= rows_)
        return line;
    for (int col = 0; col < cols_; ++col) {
        TerminalCell c = cell(row, col);
        if (c.width == 2)
            ++col; // its right half holds nothing of its own
        line += c.text.empty() ? " " : c.text;
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

std::string TerminalScreen::text() const {
    std::string all;
    for (int row = 0; row < rows_; ++row) {
        if (row > 0)
            all += '\n';
        all += rowText(row);
    }
    return all;
}

std::string TerminalScreen::takeOutput() {
    collecting_ = false;
    std::string out;
    out.swap(output_);
    return out;
}

std::string TerminalScreen::typeCharacter(char32_t character, TerminalModifiers modifiers) {
    if (character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF))
        return {};
    collecting_ = true;
    vterm_keyboard_unichar(vt_->vt, character, modifierBits(modifiers));
    return takeOutput();
}

std::string TerminalScreen::typeKey(TerminalKey key, TerminalModifiers modifiers) {
    collecting_ = true;
    vterm_keyboard_key(vt_->vt, vtermKey(key), modifierBits(modifiers));
    return takeOutput();
}

std::string TerminalScreen::mouseButton(int button, bool pressed, int row, int col,
                                        TerminalModifiers modifiers) {
    if (mouseMode_ == 0 || button < 1 || button > 5)
        return {};
    collecting_ = true;
    vterm_mouse_move(vt_->vt, std::clamp(row, 0, rows_ - 1), std::clamp(col, 0, cols_ - 1),
                     modifierBits(modifiers));
    output_.clear(); // the move itself reports only in motion modes; the press is what counts
    vterm_mouse_button(vt_->vt, button, pressed, modifierBits(modifiers));
    return takeOutput();
}

std::string TerminalScreen::mouseMove(int row, int col, TerminalModifiers modifiers) {
    if (mouseMode_ == 0)
        return {};
    collecting_ = true;
    vterm_mouse_move(vt_->vt, std::clamp(row, 0, rows_ - 1), std::clamp(col, 0, cols_ - 1),
                     modifierBits(modifiers));
    return takeOutput();
}

} // namespace tolvan
