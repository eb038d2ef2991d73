/*
 * Wraps one libvterm instance as a grid that pane output is written into and cells are read out
 * of. Output passes through the input filter and the faint rewrite into libvterm, whose callbacks
 * update the cursor, title, mouse mode and scroll count during that same call. Keys and mouse
 * reports go the other way: libvterm emits their bytes through the output callback, which keeps
 * them only while `collecting_` is set. Each such method therefore raises the flag, makes its
 * libvterm calls and ends in takeOutput(), which lowers it again.
 */
#include "app/terminal/TerminalScreen.hpp"

#include "platform/TerminalFaint.hpp"
#include "platform/TerminalResize.hpp"
#include "platform/Text.hpp"

#include <vterm.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace tolvan {

// The screen belongs to the VTerm and is freed with it. libvterm keeps a pointer to the callback
// table rather than a copy, so the table has to live as long as the terminal; entries left null
// are not called.
struct TerminalScreen::Parts {
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    VTermScreenCallbacks callbacks{};
};

namespace {

/// A title longer than this is kept cut: a window title is one short line.
constexpr std::size_t titleLimit = 256;

// The flags combine as bits: shift (1) with ctrl (4) gives 5.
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
    // Function keys are mapped by distance from f1, so f1 to f12 must stay consecutive in
    // TerminalKey: f5 is 4 past f1 and becomes VTERM_KEY_FUNCTION_0 + 5. A new key placed outside
    // that run needs its own case, or it lands here.
    default:
        return static_cast<VTermKey>(VTERM_KEY_FUNCTION_0 + 1 +
                                     (static_cast<int>(key) - static_cast<int>(TerminalKey::f1)));
    }
}

// Conversion rewrites the colour in place, so it works on a by-value copy and the caller's cell
// keeps its own. Red 0x12, green 0x34 and blue 0x56 pack to 0x123456.
std::uint32_t rgb(const VTermScreen* screen, VTermColor color) {
    vterm_screen_convert_color_to_rgb(screen, &color);
    return (std::uint32_t(color.rgb.red) << 16) | (std::uint32_t(color.rgb.green) << 8) |
           color.rgb.blue;
}

} // namespace

TerminalScreen::TerminalScreen(int cols, int rows)
    : vt_(std::make_unique<Parts>()), cols_(std::clamp(cols, minCols, maxCols)),
      rows_(std::clamp(rows, 1, maxRows)) {
    // libvterm takes rows before columns, the reverse of this class's own order.
    vt_->vt = vterm_new(rows_, cols_);
    vterm_set_utf8(vt_->vt, 1);
    // `this` is registered as the user pointer here and for the screen callbacks, so the object
    // must stay at one address for its whole life.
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
    // Scrolled-off lines are only counted, not kept: the pane's scrollback lives in the
    // multiplexer.
    vt_->callbacks.sb_pushline = [](int, const VTermScreenCell*, void* user) {
        // Runs once per line: after three calls, a mark that stood at row 10 belongs at row 7.
        ++static_cast<TerminalScreen*>(user)->scrolledOff_;
        return 1;
    };
    vterm_screen_set_callbacks(vt_->screen, &vt_->callbacks, this);
    // Without this, a full-screen program would draw over the primary screen's content instead of
    // a separate buffer.
    vterm_screen_enable_altscreen(vt_->screen, 1);
    // The reset can already run the callbacks, so it comes after they are set; every field they
    // touch has its initial value by then.
    vterm_screen_reset(vt_->screen, 1);
}

TerminalScreen::~TerminalScreen() {
    vterm_free(vt_->vt);
}

// Takes plain int and void pointers so that the header needs no libvterm types.
int TerminalScreen::settermprop(int prop, const void* raw, void* user) {
    auto* self = static_cast<TerminalScreen*>(user);
    const auto* value = static_cast<const VTermValue*>(raw);
    switch (static_cast<VTermProp>(prop)) {
    case VTERM_PROP_CURSORVISIBLE:
        // Stored before the handler runs, so a handler that asks cursorVisible() gets the new
        // value.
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
    // Faint text rides on the grid as an alternative font, which cell() reads back as faint.
    const std::string text = faintAsFont(input_.feed(bytes));
    // `collecting_` is off here, which is how replies to queries in the output get dropped.
    if (!text.empty())
        vterm_input_write(vt_->vt, text.data(), text.size());
    vterm_screen_flush_damage(vt_->screen);
}

void TerminalScreen::resize(int cols, int rows) {
    cols = std::clamp(cols, minCols, maxCols);
    rows = std::clamp(rows, 1, maxRows);
    // Compares the limited sizes: asking for 600 columns on a grid already 512 wide changes
    // nothing.
    if (cols == cols_ && rows == rows_)
        return;
    // The new size is stored first because the cursor callback clamps against these fields and may
    // run during the resize.
    cols_ = cols;
    rows_ = rows;
    resizeTerminalGrid(vt_->vt, rows, cols);
    // Keeps the cursor on a shrunken grid even if no callback moved it: row 23 becomes 9 when 24
    // rows turn into 10.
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
    // libvterm marks the right half with -1 in place of a character; clearing after the loop
    // discards whatever that value appended.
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
    cell.faint = raw.attrs.font == faintFont;
    return cell;
}

// Blank cells inside the line become spaces, so "ab", a blank and "c" give "ab c". After a wide
// character, positions in the string no longer equal columns.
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

// Blank rows still count: a grid of 3 rows always gives 2 line feeds.
std::string TerminalScreen::text() const {
    std::string all;
    for (int row = 0; row < rows_; ++row) {
        if (row > 0)
            all += '\n';
        all += rowText(row);
    }
    return all;
}

// The swap leaves `output_` empty, so the next key or report starts with nothing left over.
std::string TerminalScreen::takeOutput() {
    collecting_ = false;
    std::string out;
    out.swap(output_);
    return out;
}

std::string TerminalScreen::typeCharacter(char32_t character, TerminalModifiers modifiers) {
    // Surrogates and values above 0x10FFFF are not characters and have no valid UTF-8 form, so
    // they send nothing.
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
    // vterm_mouse_button takes no position and reports at the last one set, so the move must come
    // first. Cells outside the grid are pulled to its edge: row 30 of 24 becomes row 23.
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
    // Whether a move yields bytes depends on the tracking mode the program chose, so an empty
    // result is normal.
    vterm_mouse_move(vt_->vt, std::clamp(row, 0, rows_ - 1), std::clamp(col, 0, cols_ - 1),
                     modifierBits(modifiers));
    return takeOutput();
}

} // namespace tolvan
