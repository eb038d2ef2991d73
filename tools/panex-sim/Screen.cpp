#include "Screen.hpp"

#include "platform/TerminalFaint.hpp"
#include "platform/TerminalResize.hpp"
#include "platform/Text.hpp"

#include <vterm.h>

#include <algorithm>
#include <cstring>
#include <deque>

namespace panexsim {

struct Screen::VTermParts {
    /// The cells of the lines in the scrollback, newest last, so a grid that grows takes its
    /// top rows back from the history as a terminal does (pane.read keeps the text of each).
    std::deque<std::vector<VTermScreenCell>> pushed;
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    VTermScreenCallbacks callbacks{};
};

namespace {

std::string colorSGR(const VTermColor& color, bool foreground) {
    if (foreground && VTERM_COLOR_IS_DEFAULT_FG(&color))
        return {};
    if (!foreground && VTERM_COLOR_IS_DEFAULT_BG(&color))
        return {};
    if (VTERM_COLOR_IS_INDEXED(&color)) {
        return std::string(foreground ? ";38;5;" : ";48;5;") + std::to_string(color.indexed.idx);
    }
    return std::string(foreground ? ";38;2;" : ";48;2;") + std::to_string(color.rgb.red) + ";" +
           std::to_string(color.rgb.green) + ";" + std::to_string(color.rgb.blue);
}

std::string sgrFor(const VTermScreenCell& cell) {
    std::string s = "\x1b[0";
    if (cell.attrs.bold)
        s += ";1";
    if (cell.attrs.italic)
        s += ";3";
    if (cell.attrs.underline)
        s += ";4";
    if (cell.attrs.reverse)
        s += ";7";
    if (cell.attrs.strike)
        s += ";9";
    if (cell.attrs.font == tolvan::faintFont)
        s += ";2";
    s += colorSGR(cell.fg, true);
    s += colorSGR(cell.bg, false);
    return s + "m";
}

void rtrim(std::string& s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
}

} // namespace

Screen::Screen(int rows, int cols, std::size_t scrollbackLimit)
    : vt_(std::make_unique<VTermParts>()), rows_(std::max(rows, 1)), cols_(std::max(cols, minCols)),
      scrollbackLimit_(scrollbackLimit) {
    vt_->vt = vterm_new(rows_, cols_);
    vterm_set_utf8(vt_->vt, 1);
    vt_->screen = vterm_obtain_screen(vt_->vt);
    vt_->callbacks.sb_pushline = [](int c, const VTermScreenCell* cells, void* user) {
        return Screen::onPushLine(c, cells, user);
    };
    vt_->callbacks.sb_popline = [](int c, VTermScreenCell* cells, void* user) {
        auto* self = static_cast<Screen*>(user);
        auto& pushed = self->vt_->pushed;
        if (pushed.empty() || self->scrollback_.empty())
            return 0;
        const std::vector<VTermScreenCell>& line = pushed.back();
        for (int i = 0; i < c; ++i) {
            if (i < static_cast<int>(line.size())) {
                cells[i] = line[static_cast<std::size_t>(i)];
            } else {
                cells[i] = VTermScreenCell{};
                cells[i].width = 1;
                if (!line.empty()) {
                    cells[i].fg = line.back().fg;
                    cells[i].bg = line.back().bg;
                }
            }
        }
        pushed.pop_back();
        self->scrollback_.pop_back();
        return 1;
    };
    vt_->callbacks.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
        return Screen::onTermProp(static_cast<int>(prop), value, user);
    };
    vterm_screen_set_callbacks(vt_->screen, &vt_->callbacks, this);
    vterm_screen_enable_altscreen(vt_->screen, 1);
    vterm_screen_reset(vt_->screen, 1);
}

Screen::~Screen() {
    vterm_free(vt_->vt);
}

bool Screen::feed(std::string_view bytes) {
    titleChanged_ = false;
    // A pane runs any program, and some of what a program may print hangs or corrupts libvterm.
    const std::string text = tolvan::faintAsFont(input_.feed(bytes));
    mouse_.observe(text);
    if (!text.empty())
        vterm_input_write(vt_->vt, text.data(), text.size());
    vterm_screen_flush_damage(vt_->screen);
    // Answers to the program's queries (cursor position and the like) are dropped: nothing
    // reads them back into the pane, and every program we run works without them.
    char sink[256];
    while (vterm_output_read(vt_->vt, sink, sizeof sink) > 0) {
    }
    return titleChanged_;
}

void Screen::resize(int rows, int cols) {
    rows = std::max(rows, 1);
    cols = std::max(cols, minCols);
    if (rows == rows_ && cols == cols_)
        return;
    rows_ = rows;
    cols_ = cols;
    tolvan::resizeTerminalGrid(vt_->vt, rows, cols);
    vterm_screen_flush_damage(vt_->screen);
}

int Screen::onPushLine(int cols, const void* cells, void* user) {
    auto* self = static_cast<Screen*>(user);
    self->scrollback_.push_back(self->lineFromCells(cells, cols));
    const auto* first = static_cast<const VTermScreenCell*>(cells);
    self->vt_->pushed.emplace_back(first, first + cols);
    while (self->scrollback_.size() > self->scrollbackLimit_)
        self->scrollback_.pop_front();
    while (self->vt_->pushed.size() > self->scrollback_.size())
        self->vt_->pushed.pop_front();
    return 1;
}

int Screen::onTermProp(int prop, void* value, void* user) {
    auto* self = static_cast<Screen*>(user);
    if (prop == VTERM_PROP_TITLE) {
        const auto* v = static_cast<VTermValue*>(value);
        std::string title = v->string ? v->string : "";
        if (title != self->title_) {
            self->title_ = std::move(title);
            self->titleChanged_ = true;
        }
    }
    return 1;
}

ScreenLine Screen::lineFromCells(const void* raw, int count) const {
    const auto* cells = static_cast<const VTermScreenCell*>(raw);
    ScreenLine line;
    std::string lastSGR = "\x1b[0m";
    for (int i = 0; i < count; ++i) {
        const VTermScreenCell& cell = cells[i];
        if (cell.width == 0 && cell.chars[0] == 0 && i > 0 && cells[i - 1].width == 2)
            continue;
        std::string glyph;
        if (cell.chars[0] == 0) {
            glyph = " ";
        } else {
            for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k]; ++k) {
                tolvan::text::appendUTF8(glyph, cell.chars[k]);
            }
        }
        line.text += glyph;
        std::string sgr = sgrFor(cell);
        if (sgr != lastSGR) {
            line.ansi += sgr;
            lastSGR = sgr;
        }
        line.ansi += glyph;
        if (cell.width == 2)
            ++i;
    }
    line.full = count > 0 && cells[count - 1].chars[0] != 0 && cells[count - 1].chars[0] != ' ';
    rtrim(line.text);
    rtrim(line.ansi);
    if (lastSGR != "\x1b[0m")
        line.ansi += "\x1b[0m";
    return line;
}

std::vector<ScreenLine> Screen::visibleLines() const {
    std::vector<ScreenLine> lines;
    lines.reserve(static_cast<std::size_t>(rows_));
    std::vector<VTermScreenCell> cells(static_cast<std::size_t>(cols_));
    for (int row = 0; row < rows_; ++row) {
        for (int col = 0; col < cols_; ++col) {
            VTermPos pos{row, col};
            vterm_screen_get_cell(vt_->screen, pos, &cells[static_cast<std::size_t>(col)]);
        }
        lines.push_back(lineFromCells(cells.data(), cols_));
    }
    return lines;
}

std::vector<ScreenLine> Screen::allLines() const {
    std::vector<ScreenLine> lines(scrollback_.begin(), scrollback_.end());
    auto visible = visibleLines();
    lines.insert(lines.end(), visible.begin(), visible.end());
    return lines;
}

std::string Screen::redrawBytes() const {
    std::string out = "\x1b[0m\x1b[H\x1b[2J";
    auto lines = visibleLines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out += "\x1b[" + std::to_string(i + 1) + ";1H" + lines[i].ansi;
    }
    VTermState* state = vterm_obtain_state(vt_->vt);
    VTermPos cursor{};
    vterm_state_get_cursorpos(state, &cursor);
    out += "\x1b[0m\x1b[" + std::to_string(cursor.row + 1) + ";" + std::to_string(cursor.col + 1) +
           "H";
    return out;
}

std::string joinLines(const std::vector<ScreenLine>& lines, bool ansi) {
    std::size_t end = lines.size();
    while (end > 0 && lines[end - 1].text.empty())
        --end;
    std::string out;
    for (std::size_t i = 0; i < end; ++i) {
        if (i)
            out += "\n";
        out += ansi ? lines[i].ansi : lines[i].text;
    }
    return out;
}

std::vector<ScreenLine> unwrapped(const std::vector<ScreenLine>& lines) {
    std::vector<ScreenLine> out;
    bool continuing = false;
    for (const auto& line : lines) {
        if (continuing && !out.empty()) {
            out.back().text += line.text;
            out.back().ansi += line.ansi;
        } else {
            out.push_back(line);
        }
        continuing = line.full;
    }
    return out;
}

} // namespace panexsim
