/*
 * Turns keyboard bytes into keys and an agent's state into whole terminal frames. fill() adds
 * input to pending_, and nextKey() cuts one key at a time off its front, logging it as it leaves.
 * AgentView::draw() composes the rows for the current size and hands them to writeScreen(), which
 * skips a frame equal to the last one and otherwise passes it to send(). wrap() and displayWidth()
 * must measure cells alike, since draw() tests a row with one and cuts it with the other.
 */
#include "AgentTerminal.hpp"

#include "panexkit/PanexJSON.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include <unicode/uchar.h>

namespace panexsim {

namespace {

// One copy for the whole process, filled by the constructor and put back by the destructor, so the
// lifetimes of two terminals in raw mode must not overlap.
termios savedTermios;

// Judges by the first byte alone and does not check the bytes that follow; 0xE2, which begins "─",
// gives 3.
std::size_t sequenceLength(unsigned char c) {
    return c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
}

/// The cells the pane's grid gives the character starting at `at` (of `length` bytes): two for
/// a wide one (CJK, most emoji), none for a combining mark, one otherwise. Counted one a code
/// point, a line of wide characters overran its row: the grid wrapped its end into the next row,
/// and the frame, a row taller than the screen, scrolled the screen into the scrollback.
int cellsOf(const std::string& text, std::size_t at, std::size_t length) {
    auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x80)
        return 1;
    // The first byte keeps 5, 4 or 3 payload bits, and each following byte adds 6. For E6 BC A2:
    // 0x6, then 0x1BC, then 0x6F22, a wide character of two cells. The loop also stops at the end
    // of a text cut inside a character.
    UChar32 point = length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
    for (std::size_t i = 1; i < length && at + i < text.size(); ++i)
        point = (point << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    const auto category = static_cast<UCharCategory>(u_charType(point));
    if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK)
        return 0;
    const auto width = u_getIntPropertyValue(point, UCHAR_EAST_ASIAN_WIDTH);
    return width == U_EA_WIDE || width == U_EA_FULLWIDTH ? 2 : 1;
}

// Splits a line into rows of at most `width` cells, indenting every row after the first by two:
// "abcdef" at width 4 gives "abcd" and "  ef". An empty line still gives one row, which draw()
// relies on when it counts rows.
std::vector<std::string> wrap(const std::string& line, int width) {
    std::vector<std::string> out;
    // Four is the least that fits the two-cell indent and one wide character.
    if (width < 4)
        width = 4;
    std::string current;
    int cells = 0;
    for (std::size_t i = 0; i < line.size();) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        std::size_t len = sequenceLength(c);
        // An escape sequence is copied whole and takes no cells. It is taken to end at the first
        // 'm', as colour and style sequences do; without one, the rest of the line belongs to it.
        if (c == 0x1b) {
            std::size_t end = line.find('m', i);
            len = end == std::string::npos ? line.size() - i : end - i + 1;
            current += line.substr(i, len);
            i += len;
            continue;
        }
        const int needs = cellsOf(line, i, len);
        // A wide character that would straddle the edge moves whole to the next row, leaving one
        // cell empty.
        if (cells + needs > width) {
            out.push_back(current);
            current = "  ";
            cells = 2;
        }
        current += line.substr(i, len);
        cells += needs;
        i += len;
    }
    out.push_back(current);
    return out;
}

} // namespace

// Following bytes have the form 10xxxxxx, so bytes are popped until one without that form is gone:
// for "é" (C3 A9) both go, for "e" just one.
void dropLastCharacter(std::string& text) {
    while (!text.empty()) {
        unsigned char c = static_cast<unsigned char>(text.back());
        text.pop_back();
        if ((c & 0xC0) != 0x80)
            break;
    }
}

void editPromptText(std::string& input, const Key& key) {
    if (key.kind == Key::Kind::text)
        input += key.text;
    else if (key.kind == Key::Kind::newline)
        input += "\n";
    else if (key.kind == Key::Kind::backspace)
        dropLastCharacter(input);
    else if (key.kind == Key::Kind::interrupt)
        input.clear();
}

// Skips escape sequences by the same rule as wrap(); if the two differed, draw() would cut rows
// that fit or let long ones through.
int displayWidth(const std::string& text) {
    int cells = 0;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0x1b) {
            std::size_t end = text.find('m', i);
            i = end == std::string::npos ? text.size() : end + 1;
            continue;
        }
        const std::size_t length = sequenceLength(c);
        cells += cellsOf(text, i, length);
        i += length;
    }
    return cells;
}

AgentTerminal::AgentTerminal() {
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &savedTermios) == 0) {
        termios raw = savedTermios;
        // Raw mode also turns off signal keys and the translation of carriage return, so Ctrl-C
        // reaches nextKey() as byte 0x03 and Enter as "\r".
        cfmakeraw(&raw);
        raw.c_oflag |= OPOST; // keep "\n" as a new line for anything printed outside draw()
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
        raw_ = true;
    }
    // Tests that must know what reached the agent (and how many times) read this log instead of
    // guessing from the screen: every byte read from the keyboard, appended as it arrives.
    const char* folder = std::getenv("PANEX_SIM_INPUT_LOG");
    const char* pane = std::getenv("PANEX_PANE_ID");
    // Both variables must be set and not empty. A log that cannot be opened keeps a negative
    // descriptor, which the writers take as logging turned off.
    if (folder && *folder && pane && *pane) {
        std::string path = std::string(folder) + "/" + pane + ".input";
        inputLog_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        // Bytes alone cannot tell whether an Enter reached the prompt box or a menu: this log
        // says where each key landed.
        const std::string keys = std::string(folder) + "/" + pane + ".keys";
        keyLog_ = ::open(keys.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }
}

AgentTerminal::~AgentTerminal() {
    if (raw_)
        tcsetattr(STDIN_FILENO, TCSANOW, &savedTermios);
    if (inputLog_ >= 0)
        ::close(inputLog_);
    if (keyLog_ >= 0)
        ::close(keyLog_);
}

void AgentTerminal::note(const std::string& text) {
    if (keyLog_ < 0)
        return;
    const std::string line = panex::PanexJSON::object({{"note", text}}).serialized() + "\n";
    (void)!::write(keyLog_, line.data(), line.size());
}

void AgentTerminal::logKey(const Key& key) {
    if (keyLog_ < 0)
        return;
    // Indexed by the value of Key::Kind, so the names must stay in the order of that enum.
    static const char* const kinds[] = {"text",   "enter",     "newline",   "up",   "down",
                                        "escape", "backspace", "interrupt", "other"};
    const std::string line =
        panex::PanexJSON::object(
            {{"at", place_}, {"key", kinds[static_cast<int>(key.kind)]}, {"text", key.text}})
            .serialized() +
        "\n";
    // One write per line, so that a reader never sees half of one.
    (void)!::write(keyLog_, line.data(), line.size());
}

// Asked afresh at each call, so a resize shows up in the next frame. Falls back to 24 rows, and
// cols() to 80 columns, when standard output is no terminal or reports a size of zero.
int AgentTerminal::rows() const {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0)
        return ws.ws_row;
    return 24;
}

int AgentTerminal::cols() const {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return ws.ws_col;
    return 80;
}

void AgentTerminal::write(const std::string& bytes) {
    // These bytes may change what is on display, so the remembered screen is forgotten and the
    // next writeScreen() draws in full.
    screen_.clear();
    send(bytes);
}

void AgentTerminal::writeScreen(const std::string& screen) {
    int rows = this->rows(), cols = this->cols();
    // The size is compared as well because a resize can disturb the display even when the frame's
    // text is the same.
    if (!screen_.empty() && screen == screen_ && rows == screenRows_ && cols == screenCols_)
        return;
    send(screen);
    screen_ = screen;
    screenRows_ = rows;
    screenCols_ = cols;
}

void AgentTerminal::writeInPieces(std::size_t bytes, std::chrono::microseconds pause) {
    piece_ = bytes;
    piecePause_ = pause;
}

// Goes on after short writes until all is out, and gives up silently on an error. With pieces of
// 4, ten bytes go out as 4, 4 and 2 with a pause before the second and third; the caller is
// blocked meanwhile.
void AgentTerminal::send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (piece_ > 0 && done > 0)
            std::this_thread::sleep_for(piecePause_);
        const std::size_t room =
            piece_ > 0 ? std::min(piece_, bytes.size() - done) : bytes.size() - done;
        ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, room);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

void AgentTerminal::setTitle(const std::string& title) {
    if (title == title_)
        return;
    title_ = title;
    // Sent directly, not through write(): a title changes no cell, so the remembered screen stays
    // valid.
    send("\x1b]0;" + title + "\x07");
}

int millisecondsUntil(std::chrono::steady_clock::time_point end, int frame) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, frame));
}

// False means that no byte was added, whether through a timeout or an interrupted call; the end of
// the input is thrown instead, so a caller's loop cannot spin on it.
bool AgentTerminal::fill(int timeoutMs) {
    pollfd pfd{STDIN_FILENO, POLLIN, 0};
    int ready = poll(&pfd, 1, timeoutMs);
    if (ready <= 0)
        return false;
    char buf[1024];
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return false;
    if (n <= 0)
        throw std::runtime_error("input ended");
    pending_.append(buf, static_cast<std::size_t>(n));
    if (inputLog_ >= 0)
        (void)!::write(inputLog_, buf, static_cast<std::size_t>(n));
    return true;
}

// One read may bring many keys, as a paste does; they are handed out one a call, and the keyboard
// is read again only when pending_ is empty or a key looks unfinished.
std::optional<Key> AgentTerminal::nextKey(int timeoutMs) {
    if (pending_.empty() && !fill(timeoutMs))
        return std::nullopt;
    if (pending_.empty())
        return std::nullopt;
    // Every key leaves through here, so it is removed from pending_ and logged exactly once.
    auto take = [&](std::size_t n, Key::Kind kind, std::string text = {}) {
        pending_.erase(0, n);
        Key key{kind, std::move(text)};
        logKey(key);
        return key;
    };
    unsigned char c = static_cast<unsigned char>(pending_[0]);
    if (c == 0x1b) {
        if (pending_.size() == 1)
            fill(30); // a lone escape, or the start of a sequence
        if (pending_.size() == 1)
            return take(1, Key::Kind::escape);
        char next = pending_[1];
        // Tested before the other sequences: Escape followed by Enter adds a line to the prompt
        // instead of submitting it.
        if (next == '\r' || next == '\n')
            return take(2, Key::Kind::newline);
        if (next == '[' || next == 'O') {
            // Skips parameters up to the final byte, 0x40 to 0x7e. "\x1b[A" ends at index 2 and is
            // a plain up; "\x1b[1;5A" ends at index 5, so it carries a modifier and all six bytes
            // become one `other`.
            std::size_t end = 2;
            while (end < pending_.size() && !(pending_[end] >= 0x40 && pending_[end] <= 0x7e))
                ++end;
            if (end >= pending_.size())
                return take(pending_.size(), Key::Kind::other);
            char final = pending_[end];
            bool plain = end == 2;
            if (plain && final == 'A')
                return take(end + 1, Key::Kind::up);
            if (plain && final == 'B')
                return take(end + 1, Key::Kind::down);
            return take(end + 1, Key::Kind::other);
        }
        return take(2, Key::Kind::other); // Alt with a key: not used here
    }
    if (c == '\r' || c == '\n')
        return take(1, Key::Kind::enter);
    if (c == 0x7f || c == 0x08)
        return take(1, Key::Kind::backspace);
    if (c == 0x03)
        return take(1, Key::Kind::interrupt);
    // The control bytes with a meaning are handled above, so this test must stay after them.
    if (c < 0x20)
        return take(1, Key::Kind::other);
    std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (pending_.size() < len)
        fill(30);
    // A character still incomplete after the extra wait is taken as far as it has come.
    len = std::min(len, pending_.size());
    return take(len, Key::Kind::text, pending_.substr(0, len));
}

// Builds the box or panel first, since its height decides how much of the conversation fits above
// it.
void AgentView::draw(AgentTerminal& terminal) const {
    int rows = terminal.rows(), cols = terminal.cols();
    std::string rule;
    for (int i = 0; i < cols; ++i)
        rule += "─";
    std::vector<std::string> bottom;
    if (panel.empty() && grok) {
        std::string edge;
        for (int i = 2; i < cols; ++i)
            edge += "─";
        bottom.push_back("╭" + edge + "╮");
        std::size_t start = 0;
        // Runs at least once, so an empty input still gets a row, and a trailing newline gives an
        // empty last row: "a\n" yields "a" and "".
        do {
            auto nl = input.find('\n', start);
            std::string piece =
                input.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
            std::string line = (start == 0 ? "│ ❯ " : "│   ") + piece;
            // Padded to one cell short of the width, so that the right border lands in the last
            // column.
            while (displayWidth(line) < cols - 1)
                line += " ";
            bottom.push_back(line + "│");
            start = nl == std::string::npos ? input.size() + 1 : nl + 1;
        } while (start <= input.size());
        bottom.push_back("╰" + edge + "╯");
        bottom.push_back("  grok (scripted)");
    } else if (panel.empty()) {
        bottom.push_back(rule);
        bool first = true;
        std::string text = input;
        std::size_t start = 0;
        do {
            auto nl = text.find('\n', start);
            std::string piece =
                text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
            if (first && text.empty() && !suggestion.empty())
                piece = "\x1b[2m" + suggestion + "\x1b[22m";
            bottom.push_back((first ? "❯ " : "  ") + piece);
            first = false;
            start = nl == std::string::npos ? text.size() + 1 : nl + 1;
        } while (start <= text.size());
        bottom.push_back(rule);
        bottom.push_back("  ⏵⏵ accept edits on (shift+tab to cycle)");
    } else {
        bottom.push_back(rule);
        bottom.insert(bottom.end(), panel.begin(), panel.end());
    }
    int room = std::max(0, rows - static_cast<int>(bottom.size()));
    // Only the end of the conversation fits above the box: the history is wrapped from its last
    // line back until the room is full, so a long conversation costs no more to draw than a short
    // one (an agent redraws on every frame).
    const std::size_t trailing = (activity ? 2 + underActivity.size() : 0) + 1;
    const std::size_t wanted =
        static_cast<std::size_t>(room) > trailing ? static_cast<std::size_t>(room) - trailing : 0;
    std::size_t first = history.size();
    // May pass `wanted`, since a history entry is taken whole; the surplus rows are cut from the
    // top below.
    for (std::size_t wrapped = 0; first > 0 && wrapped < wanted;)
        wrapped += wrap(history[--first], cols).size();
    std::vector<std::string> above;
    for (std::size_t i = first; i < history.size(); ++i) {
        for (auto& piece : wrap(history[i], cols))
            above.push_back(piece);
    }
    if (activity) {
        above.push_back("");
        above.push_back(*activity);
        above.insert(above.end(), underActivity.begin(), underActivity.end());
    }
    above.push_back("");
    std::vector<std::string> lines;
    std::size_t from = above.size() > static_cast<std::size_t>(room) ? above.size() - room : 0;
    lines.assign(above.begin() + static_cast<long>(from), above.end());
    lines.insert(lines.end(), bottom.begin(), bottom.end());
    // Matters when the box or panel alone is taller than the screen: its last rows are the ones
    // kept.
    if (lines.size() > static_cast<std::size_t>(rows))
        lines.erase(lines.begin(), lines.end() - rows);

    std::string out = "\x1b[?25l\x1b[H";
    for (std::size_t i = 0; i < static_cast<std::size_t>(rows); ++i) {
        // Every row is erased, including those past the last line, so nothing of a taller earlier
        // frame stays behind.
        out += "\x1b[2K";
        if (i < lines.size()) {
            std::string line = lines[i];
            // Never let a long line wrap into the next row.
            if (displayWidth(line) > cols)
                line = wrap(line, cols).front();
            out += line;
        }
        // No line break after the last row, because it would scroll the screen.
        if (i + 1 < static_cast<std::size_t>(rows))
            out += "\r\n";
    }
    if (panel.empty()) {
        // The cursor rests after the typed text in the prompt box.
        std::size_t lastNl = input.rfind('\n');
        std::string lastLine = lastNl == std::string::npos ? input : input.substr(lastNl + 1);
        // Terminal rows count from 1, and both box styles have exactly two rows below the last
        // input row; adding or removing one there means changing this 2. With a panel, the cursor
        // stays hidden.
        int row = static_cast<int>(lines.size()) - 2;
        // The prefix takes 4 cells in the rounded box and 2 in the plain one, so typing starts at
        // column 5 or 3.
        int col = (grok ? 5 : 3) + displayWidth(lastLine);
        out += "\x1b[" + std::to_string(row) + ";" + std::to_string(std::min(col, cols)) +
               "H\x1b[?25h";
    }
    terminal.writeScreen(out);
}

} // namespace panexsim
