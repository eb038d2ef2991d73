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
        self->popped_.push_back(self->scrollback_.back().continues);
        self->scrollback_.pop_back();
        return 1;
    };
    vt_->callbacks.moverect = [](VTermRect dest, VTermRect src, void* user) {
        auto* self = static_cast<Screen*>(user);
        const bool fullWidth = dest.start_col == 0 && src.start_col == 0 &&
                               dest.end_col >= self->cols_ && src.end_col >= self->cols_;
        self->onMoveRect(dest.start_row, dest.end_row, src.start_row, src.end_row, fullWidth);
        // Handled: libvterm need not report the moved cells as damage (which onDamage would
        // take for an erase).
        return 1;
    };
    vt_->callbacks.damage = [](VTermRect rect, void* user) {
        static_cast<Screen*>(user)->onDamage(rect.start_row, rect.end_row, rect.start_col,
                                             rect.end_col);
        return 1;
    };
    vt_->callbacks.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
        return Screen::onTermProp(static_cast<int>(prop), value, user);
    };
    vterm_screen_set_callbacks(vt_->screen, &vt_->callbacks, this);
    vterm_screen_enable_altscreen(vt_->screen, 1);
    vterm_screen_reset(vt_->screen, 1);
    continues_.assign(static_cast<std::size_t>(rows_), false);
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
        write(text);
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
    // libvterm keeps the text without reflowing it: a shrink pushes rows off the top into the
    // scrollback, a grown grid takes lines back from it at the top, and it tells of each move
    // (onMoveRect shifts the marks with the rows, in a grid as tall as the larger of the two).
    continues_.resize(static_cast<std::size_t>(std::max(rows, rows_)), false);
    rows_ = rows;
    cols_ = cols;
    pushedRow_ = 0;
    popped_.clear();
    tolvan::resizeTerminalGrid(vt_->vt, rows, cols);
    vterm_screen_flush_damage(vt_->screen);
    // The lines taken back fill the top rows, the newest lowest.
    if (!alternate_) {
        for (std::size_t k = 0; k < popped_.size() && k < continues_.size(); ++k)
            continues_[popped_.size() - 1 - k] = popped_[k];
    }
    continues_.resize(static_cast<std::size_t>(rows), false);
    if (alternate_)
        mainContinues_.resize(static_cast<std::size_t>(rows), false);
    pushedRow_ = 0;
    popped_.clear();
}

void Screen::write(std::string_view input) {
    std::string joined;
    if (!sequenceCarry_.empty()) {
        joined = std::move(sequenceCarry_) + std::string(input);
        sequenceCarry_.clear();
        input = joined;
    }
    const std::size_t n = input.size();
    std::size_t i = 0;
    while (i < n) {
        const auto byte = static_cast<unsigned char>(input[i]);
        if (byte >= 0x20 && byte != 0x7f) {
            std::size_t end = i;
            while (end < n && static_cast<unsigned char>(input[end]) >= 0x20 &&
                   static_cast<unsigned char>(input[end]) != 0x7f)
                ++end;
            writeText(input.substr(i, end - i));
            i = end;
            continue;
        }
        // A control character or an escape sequence: find where it ends, so that the text after
        // it is told apart from its arguments.
        std::size_t end = i + 1;
        bool complete = true;
        if (byte == 0x1b) {
            if (end >= n) {
                complete = false;
            } else if (input[end] == '[') {
                ++end;
                while (end < n && (static_cast<unsigned char>(input[end]) < 0x40 ||
                                   static_cast<unsigned char>(input[end]) > 0x7e))
                    ++end;
                complete = end < n;
                ++end;
            } else if (std::strchr("]P_^X", input[end]) != nullptr) {
                // A string runs to BEL or to ESC backslash.
                ++end;
                while (end < n && input[end] != '\x07' &&
                       !(input[end] == '\x1b' && end + 1 < n && input[end + 1] == '\\'))
                    ++end;
                complete = end < n && !(input[end] == '\x1b' && end + 1 >= n);
                end += end < n && input[end] == '\x1b' ? 2 : 1;
            } else {
                while (end < n && static_cast<unsigned char>(input[end]) >= 0x20 &&
                       static_cast<unsigned char>(input[end]) <= 0x2f)
                    ++end;
                complete = end < n;
                ++end;
            }
        }
        end = std::min(end, n);
        // A cut sequence waits for the rest, unless it grew past any real one's length.
        constexpr std::size_t sequenceLimit = 8192;
        if (!complete && n - i < sequenceLimit) {
            sequenceCarry_ = std::string(input.substr(i));
            return;
        }
        controlWrite_ = true;
        vterm_input_write(vt_->vt, input.data() + i, end - i);
        controlWrite_ = false;
        i = end;
    }
}

void Screen::writeText(std::string_view run) {
    VTermState* state = vterm_obtain_state(vt_->vt);
    auto nextCharacter = [&](std::size_t at) {
        ++at;
        while (at < run.size() && (static_cast<unsigned char>(run[at]) & 0xC0) == 0x80)
            ++at;
        return at;
    };
    std::size_t i = 0;
    while (i < run.size()) {
        VTermPos before{};
        vterm_state_get_cursorpos(state, &before);
        const auto row = static_cast<std::size_t>(std::max(before.row, 0));
        // Text written from the first column starts the row afresh.
        if (before.col == 0 && row < continues_.size())
            continues_[row] = false;
        // Each character takes at most two columns: this many cannot reach the last one.
        const int room = (cols_ - 1 - before.col) / 2;
        std::size_t end = i;
        for (int k = 0; k < std::max(room, 1) && end < run.size(); ++k)
            end = nextCharacter(end);
        scrolled_ = false;
        vterm_input_write(vt_->vt, run.data() + i, end - i);
        i = end;
        if (room >= 1)
            continue;
        VTermPos after{};
        vterm_state_get_cursorpos(state, &after);
        const bool wrapped = after.row != before.row || after.col < before.col || scrolled_;
        if (wrapped && after.row >= 0 && static_cast<std::size_t>(after.row) < continues_.size())
            continues_[static_cast<std::size_t>(after.row)] = true;
    }
}

void Screen::onMoveRect(int destStart, int destEnd, int srcStart, int srcEnd, bool fullWidth) {
    pushedRow_ = 0;
    if (!fullWidth)
        return;
    scrolled_ = true;
    const auto rows = static_cast<int>(continues_.size());
    std::vector<bool> before = continues_;
    auto inRange = [rows](int row) { return row >= 0 && row < rows; };
    for (int row = srcStart; row < srcEnd; ++row) {
        if (inRange(row) && (row < destStart || row >= destEnd))
            continues_[static_cast<std::size_t>(row)] = false;
    }
    for (int k = 0; k < destEnd - destStart; ++k) {
        if (inRange(destStart + k) && inRange(srcStart + k))
            continues_[static_cast<std::size_t>(destStart + k)] =
                before[static_cast<std::size_t>(srcStart + k)];
    }
}

void Screen::onDamage(int startRow, int endRow, int startCol, int endCol) {
    if (!controlWrite_ || startCol > 0 || endCol < cols_)
        return;
    for (int row = std::max(startRow, 0);
         row < endRow && static_cast<std::size_t>(row) < continues_.size(); ++row)
        continues_[static_cast<std::size_t>(row)] = false;
}

int Screen::onPushLine(int cols, const void* cells, void* user) {
    auto* self = static_cast<Screen*>(user);
    ScreenLine line = self->lineFromCells(cells, cols);
    line.continues =
        self->pushedRow_ < self->continues_.size() && self->continues_[self->pushedRow_];
    ++self->pushedRow_;
    self->scrollback_.push_back(std::move(line));
    const auto* first = static_cast<const VTermScreenCell*>(cells);
    self->vt_->pushed.emplace_back(first, first + cols);
    ++self->pushedLines_;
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
    } else if (prop == VTERM_PROP_CURSORVISIBLE) {
        self->cursorVisible_ = static_cast<VTermValue*>(value)->boolean != 0;
    } else if (prop == VTERM_PROP_ALTSCREEN) {
        // The alternate screen has rows of its own; the main screen's marks wait for its return.
        const bool alternate = static_cast<VTermValue*>(value)->boolean != 0;
        const auto rows = static_cast<std::size_t>(self->rows_);
        if (alternate && !self->alternate_) {
            self->mainContinues_ = self->continues_;
            self->continues_.assign(rows, false);
        } else if (!alternate && self->alternate_) {
            self->continues_ = self->mainContinues_;
            self->continues_.resize(rows, false);
        }
        self->alternate_ = alternate;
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
    // Blanks at the end are trimmed; those the program wrote (a space, not a cell never
    // written) are kept aside for a row that continues this one.
    int unwritten = 0;
    while (unwritten < count && cells[count - 1 - unwritten].chars[0] == 0 &&
           !(count - 2 - unwritten >= 0 && cells[count - 2 - unwritten].width == 2))
        ++unwritten;
    const std::size_t untrimmed = line.text.size();
    rtrim(line.text);
    const auto trimmed = static_cast<int>(untrimmed - line.text.size());
    line.tail.assign(static_cast<std::size_t>(std::max(trimmed - unwritten, 0)), ' ');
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
        lines.back().continues =
            static_cast<std::size_t>(row) < continues_.size() && continues_[row];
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

std::string Screen::viewBytes(std::size_t offset) const {
    offset = std::min(offset, scrollback_.size());
    if (offset == 0)
        return redrawBytes() + (cursorVisible_ ? "\x1b[?25h" : "\x1b[?25l");
    const std::vector<ScreenLine> lines = allLines();
    const std::size_t first = lines.size() - static_cast<std::size_t>(rows_) - offset;
    std::string out = "\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
    for (std::size_t i = 0; i < static_cast<std::size_t>(rows_); ++i)
        out += "\x1b[" + std::to_string(i + 1) + ";1H\x1b[0m" + lines[first + i].ansi;
    return out + "\x1b[0m";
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
    for (const auto& line : lines) {
        if (line.continues && !out.empty()) {
            ScreenLine& joined = out.back();
            joined.text += joined.tail + line.text;
            joined.ansi += joined.tail + line.ansi;
            joined.tail = line.tail;
        } else {
            out.push_back(line);
        }
    }
    return out;
}

} // namespace panexsim
