// A message's long text cut into runs that a view lays out and draws one at a time
// (MessageMarkup::inRuns): between paragraphs, between the rows of a long table, between the
// lines of a long paragraph and the items of a long list, and a long block quote or list item
// taken out of its marks and cut the same way inside, at its depth. Each run renders on its own
// as it does inside the whole, so that no run of a message of any shape takes long to lay out.
//
// Plain functions: on the cutter's and the measurer's workers for long messages
// (PieceCutter, RunMeasurer), on the main thread for one short enough to cut between frames.

#include "app/conversation/ui/MarkdownBlocks.hpp"
#include "app/conversation/ui/MessageMarkup.hpp"

#include "app/conversation/rows/StreamedText.hpp"

#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::MessageMarkup {

namespace {

using namespace markdownblocks;

std::string_view trimmed(std::string_view line) {
    const std::size_t from = line.find_first_not_of(" \t\r");
    if (from == std::string_view::npos)
        return {};
    return line.substr(from, line.find_last_not_of(" \t\r") - from + 1);
}

/// Calls `cell` with each cell of a table line in turn: split at its pipes (a backslash keeps
/// one), the outer pipes dropped, each cell trimmed.
template <typename Cell> void forEachCell(std::string_view line, Cell&& cell) {
    line = trimmed(line);
    if (!line.empty() && line.front() == '|')
        line.remove_prefix(1);
    if (!line.empty() && line.back() == '|' && (line.size() < 2 || line[line.size() - 2] != '\\'))
        line.remove_suffix(1);
    std::size_t from = 0;
    std::size_t index = 0;
    for (std::size_t at = 0; at <= line.size(); ++at) {
        if (at < line.size() && line[at] == '\\') {
            ++at;
            continue;
        }
        if (at == line.size() || line[at] == '|') {
            cell(index++, trimmed(line.substr(from, at - from)));
            from = at + 1;
        }
    }
}

/// The cells of a table line, as forEachCell reads them.
std::vector<std::string_view> cellsOf(std::string_view line) {
    std::vector<std::string_view> cells;
    forEachCell(line, [&](std::size_t, std::string_view cell) { cells.push_back(cell); });
    return cells;
}

/// A table's delimiter row: cells of dashes with optional colons, as many as its header's.
bool delimiterRow(std::string_view line, std::size_t columns) {
    const std::string_view bare = trimmed(line);
    if (bare.empty() || bare.find('-') == std::string_view::npos ||
        bare.find_first_not_of("|-: \t") != std::string_view::npos)
        return false;
    const auto cells = cellsOf(bare);
    return cells.size() == columns &&
           std::all_of(cells.begin(), cells.end(), [](std::string_view cell) {
               return cell.find('-') != std::string_view::npos;
           });
}

/// A table of a text that starts a block, and where it may be cut.
struct TableSpan {
    std::size_t start = 0;
    /// Its header and delimiter lines, each with its line feed.
    std::string head;
    /// Where each of its body rows starts.
    std::vector<std::size_t> rows;
    /// Just past its last row (its line feed included).
    std::size_t end = 0;
    /// What sizes its columns in every run it goes in (Segment::sizing).
    QString sizing;
};

/// About how wide `text` stands in prose, in the advances of an average letter: a sizing
/// table's cells are picked by it, then laid out for their real widths. (A wide letter, a
/// capital, digits and a narrow one differ by about as much; a CJK character is two.) Read for
/// every cell of a table of a hundred thousand rows: a byte a look-up.
double roughWidth(std::string_view text) {
    static const auto weights = [] {
        std::array<float, 256> w{};
        for (int c = 0; c < 256; ++c) {
            const auto ch = static_cast<char>(c);
            if (c >= 0x80)
                // A character's first byte: 0xE3-0xED and 0xF0 start the CJK and emoji planes;
                // its other bytes count nothing.
                w[c] = (c & 0xC0) == 0x80                      ? 0.0F
                       : (c >= 0xE3 && c <= 0xED) || c >= 0xF0 ? 2.0F
                                                               : 1.0F;
            else if (std::string_view("ijlft.,:;|!'()[] ").find(ch) != std::string_view::npos)
                w[c] = 0.5F;
            else if (std::string_view("MWmw@%").find(ch) != std::string_view::npos ||
                     (c >= 'A' && c <= 'Z'))
                w[c] = 1.4F;
            else
                w[c] = 1.0F;
        }
        return w;
    }();
    double width = 0;
    for (const char c : text)
        width += weights[static_cast<unsigned char>(c)];
    return width;
}

/// The texts of one column that take the most room: its widest words (which the column is at
/// least as wide as) and its widest cells (as wide as it gets unwrapped), widest first.
struct Widest {
    static constexpr std::size_t words = 3;
    static constexpr std::size_t cells = 2;
    std::vector<std::pair<double, std::string>> word;
    std::vector<std::pair<double, std::string>> cell;

    static void offer(std::vector<std::pair<double, std::string>>& kept, std::size_t most,
                      std::string_view text, double width) {
        if (kept.size() == most && width <= kept.back().first)
            return;
        const auto at =
            std::find_if(kept.begin(), kept.end(), [&](const auto& k) { return k.first < width; });
        // (A column of one value many times over keeps it once.)
        if (std::any_of(kept.begin(), at, [&](const auto& k) { return k.second == text; }))
            return;
        kept.emplace(at, width, std::string(text));
        if (kept.size() > most)
            kept.pop_back();
    }
    /// A cell's source: it and each of its words, a word inside a code span written as one of
    /// its own (so that it is set in the code's font).
    void read(std::string_view text) {
        const double whole = roughWidth(text);
        offer(cell, cells, text, whole);
        if (text.find_first_of(" `") == std::string_view::npos) {
            offer(word, words, text, whole);
            return;
        }
        bool code = false;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = std::min(text.find(' ', at), text.size());
            const std::string_view token = text.substr(at, end - at);
            at = end + 1;
            if (token.empty())
                continue;
            const bool opened = code;
            for (std::size_t i = 0; i < token.size(); ++i)
                if (token[i] == '\\')
                    ++i;
                else if (token[i] == '`')
                    code = !code;
            if (!opened && !code) {
                offer(word, words, token, roughWidth(token));
                continue;
            }
            std::string bare = "`";
            for (char ch : token)
                if (ch != '`')
                    bare += ch;
            bare += '`';
            offer(word, words, bare, roughWidth(bare));
        }
    }
};

/// The sizing table of a table whose header line is `header`: its header, then a row for each
/// of the widest words of each column and for each of its widest cells, and a last column of
/// nothing, so that every column's width reads as the distance to the next one's start.
QString sizingTable(std::string_view header, const std::vector<Widest>& widest) {
    std::string out = "|";
    const auto headCells = cellsOf(header);
    for (std::size_t c = 0; c < widest.size(); ++c)
        out += " " + std::string(c < headCells.size() ? headCells[c] : std::string_view()) + " |";
    out += " |\n|";
    for (std::size_t c = 0; c <= widest.size(); ++c)
        out += "---|";
    out += '\n';
    const auto row = [&](auto pick) {
        out += '|';
        for (const Widest& column : widest)
            out += " " + pick(column) + " |";
        out += " |\n";
    };
    for (std::size_t k = 0; k < Widest::words; ++k)
        row([&](const Widest& w) { return k < w.word.size() ? w.word[k].second : std::string(); });
    for (std::size_t k = 0; k < Widest::cells; ++k)
        row([&](const Widest& w) { return k < w.cell.size() ? w.cell[k].second : std::string(); });
    return QString::fromStdString(out);
}

/// The tables of `text` longer than `longer` bytes that start a block at the top level (at the
/// start or after a blank line, not indented: an indented one may belong to a list item; outside
/// fences), each with its sizing table when `sized`.
std::vector<TableSpan> longTables(const std::string& text, std::size_t longer,
                                  std::size_t fewestRows = 2, bool sized = true) {
    std::vector<std::pair<std::size_t, std::string_view>> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        lines.emplace_back(at, std::string_view(text).substr(at, end - at));
        at = end + 1;
    }
    const auto fenceMark = [](std::string_view line) -> std::string_view {
        const std::size_t in = line.find_first_not_of(' ');
        if (in == std::string_view::npos || in > 3)
            return {};
        const std::string_view rest = line.substr(in);
        if (rest.rfind("```", 0) != 0 && rest.rfind("~~~", 0) != 0)
            return {};
        return rest.substr(0, rest.find_first_not_of(rest.front()));
    };
    std::vector<TableSpan> out;
    std::string_view fence;
    bool blankBefore = true;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i].second;
        if (!fence.empty()) {
            const std::string_view mark = fenceMark(line);
            if (!mark.empty() && mark.front() == fence.front() && mark.size() >= fence.size() &&
                trimmed(trimmed(line).substr(mark.size())).empty())
                fence = {};
            blankBefore = false;
            continue;
        }
        if (trimmed(line).empty()) {
            blankBefore = true;
            continue;
        }
        const bool opens = blankBefore;
        blankBefore = false;
        if (const std::string_view mark = fenceMark(line); !mark.empty()) {
            fence = mark;
            continue;
        }
        if (!opens || line.front() == ' ' || line.front() == '\t' ||
            line.find('|') == std::string_view::npos || i + 1 >= lines.size())
            continue;
        const std::size_t columns = cellsOf(line).size();
        if (!delimiterRow(lines[i + 1].second, columns))
            continue;
        TableSpan table;
        table.start = lines[i].first;
        std::size_t j = i + 2;
        for (; j < lines.size() && !trimmed(lines[j].second).empty() &&
               fenceMark(lines[j].second).empty();
             ++j) {
            table.rows.push_back(lines[j].first);
        }
        table.end = j < lines.size() ? lines[j].first : text.size();
        const std::size_t headEnd = table.rows.empty() ? table.end : table.rows.front();
        table.head = text.substr(table.start, headEnd - table.start);
        if (table.head.empty() || table.head.back() != '\n')
            table.head += '\n';
        i = j - 1;
        if (table.end - table.start <= longer || table.rows.size() < fewestRows)
            continue;
        if (sized) {
            // (Read in place: a table of a hundred thousand rows makes no list of each row's
            // cells.)
            std::vector<Widest> widest(columns);
            for (std::size_t r = j - table.rows.size(); r < j; ++r)
                forEachCell(lines[r].second, [&](std::size_t c, std::string_view cell) {
                    if (c < columns)
                        widest[c].read(cell);
                });
            table.sizing = sizingTable(line, widest);
        }
        out.push_back(std::move(table));
    }
    return out;
}

/// A table cell longer than this many bytes is shown cut, ended by an ellipsis: a table lays its
/// cells out whole, so a cell of megabytes (a base64 blob, a minified line pasted in a table)
/// would be laid out and drawn as one piece however the rows around it are cut. The message's
/// raw Markdown still shows it whole, and copying the message copies it whole.
constexpr std::size_t longestCell = 2000;

/// `text` with each cell of its tables longer than longestCell cut to about that many bytes
/// (where a character starts, no escaping backslash left at its end) and ended by "…", or
/// nothing when no cell is that long.
std::optional<std::string> withShortCells(std::string_view text) {
    if (text.size() <= longestCell || text.find('|') == std::string_view::npos)
        return std::nullopt;
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    // The stretches of `text` to drop, in order.
    std::vector<std::pair<std::size_t, std::size_t>> drops;
    const auto shorten = [&](std::size_t, std::string_view cell) {
        if (cell.size() <= longestCell)
            return;
        std::size_t keep = longestCell - 16;
        while (keep > 0 && !startsCharacter(cell, keep))
            --keep;
        std::size_t slashes = 0;
        while (slashes < keep && cell[keep - 1 - slashes] == '\\')
            ++slashes;
        keep -= slashes % 2;
        const auto from = static_cast<std::size_t>(cell.data() - text.data());
        drops.emplace_back(from + keep, from + cell.size());
    };
    // Each line past the marks of the quotes and list items it sits in (a table inside them is
    // as much a table; a short message is drawn from its text whole, not cut into its blocks).
    const auto content = [](std::string_view line) {
        std::ptrdiff_t at = 0;
        while (const auto opened = opening(line, at))
            at = opened->second;
        return trimmed(line.substr(static_cast<std::size_t>(at)));
    };
    std::vector<std::string_view> inner;
    inner.reserve(lines.size());
    for (const std::string_view line : lines)
        inner.push_back(content(line));
    // Every table outside a fence that starts a block: a line with a pipe over a delimiter row
    // after a blank line, then its rows up to a blank line. (One glued to a paragraph is the
    // paragraph's text, cut as a long line is.)
    char fence = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = inner[i];
        if (line.size() >= 3 && (line.starts_with("```") || line.starts_with("~~~"))) {
            fence = fence == 0 ? line.front() : fence == line.front() ? 0 : fence;
            continue;
        }
        if (fence != 0 || i + 1 >= lines.size() || (i > 0 && !inner[i - 1].empty()) ||
            line.find('|') == std::string_view::npos ||
            !delimiterRow(inner[i + 1], cellsOf(line).size()))
            continue;
        forEachCell(line, shorten);
        std::size_t j = i + 2;
        for (; j < lines.size() && !inner[j].empty(); ++j)
            forEachCell(inner[j], shorten);
        i = j - 1;
    }
    if (drops.empty())
        return std::nullopt;
    std::string out;
    std::size_t from = 0;
    for (const auto& [cut, end] : drops) {
        out.append(text, from, cut - from).append("\u2026");
        from = end;
    }
    out.append(text, from);
    return out;
}

/// A block of a long text longer than this many runs is cut inside (between the lines of a
/// paragraph, the items of a list) or taken out of its quote or list item: a shorter one lays
/// out between two frames whole, and stays as it is written.
constexpr std::size_t blockRuns = 4;

struct Line {
    /// Where it starts in the text, and its text without the line feed.
    std::size_t at = 0;
    std::string_view text;
};

std::vector<Line> linesOf(std::string_view text) {
    std::vector<Line> lines;
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back({at, text.substr(at, end - at)});
        at = end + 1;
    }
    return lines;
}

bool blank(std::string_view line) {
    return trimmed(line).empty();
}

/// A block of the text's top level, by its lines [first, last).
struct Block {
    enum class Kind { paragraph, container, other };
    Kind kind = Kind::paragraph;
    std::size_t first = 0;
    std::size_t last = 0;
    /// A list item (not a block quote), for a container.
    bool item = false;
};

/// Where the fence opened on `lines[i]` ends: past its closing line, or at the end.
std::size_t pastFence(const std::vector<Line>& lines, std::size_t i) {
    const std::string_view open = trimmed(lines[i].text);
    const char mark = open.front();
    const std::size_t length = open.find_first_not_of(mark) == std::string_view::npos
                                   ? open.size()
                                   : open.find_first_not_of(mark);
    for (std::size_t j = i + 1; j < lines.size(); ++j) {
        const std::string_view line = trimmed(lines[j].text);
        if (fenceAt(lines[j].text, 0) && line.front() == mark &&
            line.find_first_not_of(mark) == std::string_view::npos && line.size() >= length)
            return j + 1;
    }
    return lines.size();
}

/// The blocks of the top level of `lines` that a long text may be cut in or between: its
/// paragraphs, quotes and list items; fences, HTML and the rest as other blocks. Blank lines
/// between blocks belong to none.
std::vector<Block> blocksOf(const std::vector<Line>& lines) {
    std::vector<Block> out;
    for (std::size_t i = 0; i < lines.size();) {
        const std::string_view line = lines[i].text;
        if (blank(line)) {
            ++i;
            continue;
        }
        if (fenceAt(line, 0)) {
            const std::size_t end = pastFence(lines, i);
            out.push_back({Block::Kind::other, i, end});
            i = end;
            continue;
        }
        if (const auto opened = opening(line, 0)) {
            // The lines that stay in the container the line opens (a paragraph's lazy lines
            // too), with what opens inside it on each.
            std::vector<Container> open{opened->first};
            std::ptrdiff_t at = opened->second;
            while (const auto inner = opening(line, at)) {
                open.push_back(inner->first);
                at = inner->second;
            }
            bool afterParagraph = !blankFrom(line, at) && !fenceAt(line, at);
            std::size_t j = i + 1;
            for (; j < lines.size(); ++j) {
                const LineShape shape = shapeOf(lines[j].text, open, afterParagraph);
                if (shape.kept == 0)
                    break;
                open.resize(shape.kept);
                at = shape.contentAt.back();
                if (!shape.lazy)
                    while (const auto inner = opening(lines[j].text, at)) {
                        open.push_back(inner->first);
                        at = inner->second;
                    }
                afterParagraph = !blankFrom(lines[j].text, at) && !fenceAt(lines[j].text, at);
            }
            // The blank lines an item ends with part it from what follows.
            while (j > i + 1 && blank(lines[j - 1].text))
                --j;
            out.push_back({Block::Kind::container, i, j, !opened->first.quote});
            i = j;
            continue;
        }
        const std::size_t in = line.find_first_not_of(' ');
        if (headingOrRule(line) || (in < 4 && line[in] == '<')) {
            // A heading or a rule is a line; an HTML block ends at a blank line.
            std::size_t j = i + 1;
            if (line[in] == '<')
                while (j < lines.size() && !blank(lines[j].text))
                    ++j;
            out.push_back({Block::Kind::other, i, j});
            i = j;
            continue;
        }
        // A paragraph (a table or indented code alike): up to a blank line or a line that
        // interrupts it.
        std::size_t j = i + 1;
        for (; j < lines.size(); ++j) {
            const std::string_view next = lines[j].text;
            if (blank(next) || fenceAt(next, 0) || headingOrRule(next))
                break;
            if (const auto opened = opening(next, 0);
                opened && (opened->first.quote || !blankFrom(next, opened->second)))
                break;
        }
        out.push_back({Block::Kind::paragraph, i, j});
        i = j;
    }
    return out;
}

/// Whether a run may start at `lines[k]` inside a paragraph: the line starts a paragraph there
/// too (not a list item, a quote, code, a heading, HTML or a table with the line after it).
bool paragraphGoesOn(const std::vector<Line>& lines, std::size_t k) {
    const std::string_view line = lines[k].text;
    if (line.empty() ||
        std::string_view(" \t#<>=-_+*~`").find(line.front()) != std::string_view::npos)
        return false;
    if (opening(line, 0))
        return false;
    return k + 1 >= lines.size() || !delimiterRow(lines[k + 1].text, cellsOf(line).size());
}

/// Whether a piece of a code block's line may start at `at`: where a character starts, and on
/// something the block's indent does not take off and no closing fence starts with.
bool continuesCode(std::string_view line, std::size_t at) {
    return at < line.size() &&
           std::string_view(" \t\r`~").find(line[at]) == std::string_view::npos &&
           startsCharacter(line, at);
}

/// Where a line longer than a long block (a minified bundle, a base64 blob, a paragraph written
/// without a line break) may be cut into runs: about every long block's length after the last
/// spaces before that length when there are any near it, else between two characters a run's
/// length on, and only where what follows still reads as the same paragraph's text. Its runs
/// meet flush and wrap where they meet. Laid out whole, such a line took the main thread seconds
/// a megabyte; and a text item lays out a stretch without a break in time that grows with the
/// square of its length (each of its lines looks for a word's end first), so such a stretch goes
/// in runs of a run's length, not four.
std::vector<std::size_t> cutsInLine(std::string_view line, std::size_t run, std::size_t longBlock) {
    std::vector<std::size_t> out;
    const auto goesOn = [&](std::size_t at) {
        const std::string_view rest = line.substr(at);
        return !rest.empty() &&
               std::string_view(" \t#<>=-_+*~`|\\").find(rest.front()) == std::string_view::npos &&
               !opening(rest, 0);
    };
    std::size_t last = 0;
    while (line.size() - last > run) {
        const std::string_view rest = line.substr(last);
        std::size_t at = std::string_view::npos;
        if (rest.size() > longBlock) {
            // Back to the spaces nearest a long block on, within a quarter of one.
            const std::size_t target = last + longBlock;
            for (std::size_t k = target; k > target - longBlock / 4; --k)
                if (line[k - 1] == ' ' && line[k] != ' ' && goesOn(k)) {
                    at = k;
                    break;
                }
        } else if (rest.find(' ') != std::string_view::npos) {
            break; // words wrap at their spaces: a long block of them lays out at once
        }
        if (at == std::string_view::npos && rest.size() > longBlock) {
            // Else after the last spaces before a long block on.
            for (std::size_t k = last + longBlock - longBlock / 4; k > last + 1; --k)
                if (line[k - 1] == ' ' && line[k] != ' ' && goesOn(k)) {
                    at = k;
                    break;
                }
        }
        // Else between two characters a run on, or a few past it, inside a stretch of a long
        // block or more without a space: a shorter word (a link, a path) stays whole.
        const auto unbroken = [&](std::size_t k) {
            std::size_t from = k, to = k;
            const std::size_t low = k > longBlock ? k - longBlock : 0;
            const std::size_t high = std::min(line.size(), k + longBlock);
            while (from > low && line[from - 1] != ' ')
                --from;
            while (to < high && line[to] != ' ')
                ++to;
            return to - from >= longBlock;
        };
        const std::size_t near = last + run;
        const std::size_t far = std::min(line.size(), near + run);
        for (std::size_t k = near; at == std::string_view::npos && k < far; ++k)
            if (startsCharacter(line, k) && goesOn(k) && unbroken(k))
                at = k;
        // Else after the first spaces past it: the word there ends within a long block.
        for (std::size_t k = near + 1; at == std::string_view::npos && k < far; ++k)
            if (line[k - 1] == ' ' && line[k] != ' ' && goesOn(k))
                at = k;
        if (at == std::string_view::npos) {
            // Nowhere to start a paragraph's text (a long stretch of marks): the run goes on
            // over it.
            if (far == line.size())
                break;
            last = far;
            continue;
        }
        out.push_back(at);
        last = at;
    }
    return out;
}

/// Brings [from, to) of `text` in past the line breaks at its start and the line breaks and
/// spaces at its end.
void trimSpan(std::string_view text, std::size_t& from, std::size_t& to) {
    while (from < to && (text[from] == '\n' || text[from] == '\r'))
        ++from;
    while (to > from && (text[to - 1] == '\n' || text[to - 1] == '\r' || text[to - 1] == ' '))
        --to;
}

/// A place a run may start at.
struct Cut {
    std::size_t at = 0;
    /// Always taken: a long table starts a run of its own, and so does what follows it.
    bool opens = false;
    /// A row of a long table past its first: the table it goes on with.
    const TableSpan* table = nullptr;
    /// Inside a paragraph or between the items of a list: the run before meets it flush.
    bool flush = false;
    /// The start of a long table.
    const TableSpan* starts = nullptr;
    /// Inside a long heading: its marks, which the run from here starts with to draw as it.
    std::string_view heading = {};
    /// Inside a long fenced code block: its opening line, which the run from here starts with
    /// to draw as the same block.
    std::string_view fence = {};
};

/// Where a line of a long fenced code block may be cut, [from, to) of `text`: at its start when
/// the line before holds code too (a blank line at a run's edge would be dropped with it), and
/// inside it, once it is longer than a long block, every run's length where a character starts
/// that no fence's indent takes off and no closing fence starts with.
template <typename Take>
void cutsInCode(std::string_view line, bool afterCode, std::size_t run, Take take) {
    if (afterCode && !line.empty() && line.front() != '\r')
        take(std::size_t{0});
    if (line.size() <= blockRuns * run)
        return;
    for (std::size_t at = 0, k = run; k < line.size(); ++k) {
        if (k - at < run || !continuesCode(line, k))
            continue;
        take(k);
        at = k;
    }
}

void cutText(std::string_view text, int depth, std::size_t run, bool continues,
             std::vector<Segment>& out);

/// The part [from, to) of `text` (whole blocks, none of them a long quote or item) in runs.
void cutRegion(std::string_view text, std::size_t from, std::size_t to, int depth, std::size_t run,
               bool continues, const std::vector<Line>& lines, const std::vector<Block>& blocks,
               std::vector<Segment>& out) {
    trimSpan(text, from, to);
    if (from >= to)
        return;
    const std::string region(text.substr(from, to - from));
    if (region.size() <= run) {
        out.push_back({Segment::Kind::text, QString::fromStdString(region), depth, continues});
        return;
    }
    const std::vector<TableSpan> tables = longTables(region, run);
    std::vector<Cut> cuts;
    for (std::size_t at : StreamedText::cuts(region))
        cuts.push_back({at});
    for (const TableSpan& table : tables) {
        std::erase_if(cuts, [&](const Cut& c) { return c.at >= table.start && c.at < table.end; });
        cuts.push_back({table.start, true, nullptr, false, &table});
        for (std::size_t r = 1; r < table.rows.size(); ++r)
            cuts.push_back({table.rows[r], false, &table});
        // Its runs hold nothing but the table: they scroll sideways, and text beside it would
        // wrap at the table's width.
        if (table.end < region.size())
            cuts.push_back({table.end, true});
    }
    const auto inTable = [&](std::size_t at) {
        return std::any_of(tables.begin(), tables.end(),
                           [&](const TableSpan& t) { return at >= t.start && at < t.end; });
    };
    // Long paragraphs between their lines, long lists between their items.
    const std::size_t longBlock = blockRuns * run;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        const Block& block = blocks[b];
        const std::size_t start = lines[block.first].at;
        if (start < from || start >= to || inTable(start - from))
            continue;
        const std::size_t end = block.last < lines.size() ? lines[block.last].at : text.size();
        if (block.kind == Block::Kind::paragraph && end - start > longBlock) {
            for (std::size_t k = block.first; k < block.last; ++k) {
                if (lines[k].at >= to)
                    break;
                if (k > block.first && paragraphGoesOn(lines, k))
                    cuts.push_back({lines[k].at - from, false, nullptr, true});
                for (std::size_t at : cutsInLine(lines[k].text, run, longBlock))
                    if (lines[k].at + at < to)
                        cuts.push_back({lines[k].at + at - from, false, nullptr, true});
            }
            continue;
        }
        if (block.kind == Block::Kind::other && fenceAt(lines[block.first].text, 0) &&
            end - start > longBlock) {
            // A long code block between its lines and inside its long ones (a minified bundle,
            // a base64 blob), each run of it starting with its opening line.
            const std::string_view opening = lines[block.first].text;
            // (Its closing line, when it has one, stays with the run before it.)
            const std::string_view mark = trimmed(opening).substr(0, 1);
            const std::string_view closing =
                block.last > block.first + 1 ? trimmed(lines[block.last - 1].text) : "";
            const std::size_t body =
                fenceAt(closing, 0) && closing.find_first_not_of(mark) == std::string_view::npos
                    ? block.last - 1
                    : block.last;
            for (std::size_t k = block.first + 1; k < body; ++k) {
                if (lines[k].at >= to)
                    break;
                cutsInCode(lines[k].text, k > block.first + 1 && !lines[k - 1].text.empty(), run,
                           [&](std::size_t at) {
                               if (lines[k].at + at < to)
                                   cuts.push_back({lines[k].at + at - from,
                                                   false,
                                                   nullptr,
                                                   true,
                                                   nullptr,
                                                   {},
                                                   opening});
                           });
            }
            continue;
        }
        if (block.kind == Block::Kind::other && block.last == block.first + 1 &&
            end - start > longBlock) {
            // A long heading inside its line, each run of it a heading of its own level.
            const std::string_view line = lines[block.first].text;
            const std::size_t in = line.find_first_not_of(' ');
            std::size_t marks = in;
            while (marks < line.size() && line[marks] == '#')
                ++marks;
            if (in < 4 && marks > in && marks - in <= 6 && marks < line.size() &&
                line[marks] == ' ') {
                std::size_t content = marks;
                while (content < line.size() && line[content] == ' ')
                    ++content;
                for (std::size_t at : cutsInLine(line.substr(content), run, longBlock))
                    if (start + content + at < to)
                        cuts.push_back({start + content + at - from, false, nullptr, true, nullptr,
                                        line.substr(in, marks - in)});
            }
            continue;
        }
        if (block.kind != Block::Kind::container || !block.item)
            continue;
        // A list: its items one after another.
        std::size_t e = b;
        while (e + 1 < blocks.size() && blocks[e + 1].kind == Block::Kind::container &&
               blocks[e + 1].item)
            ++e;
        const std::size_t listEnd =
            blocks[e].last < lines.size() ? lines[blocks[e].last].at : text.size();
        if (listEnd - start > longBlock)
            for (std::size_t k = b + 1; k <= e; ++k) {
                const std::size_t first = blocks[k].first;
                if (lines[first].at < to)
                    cuts.push_back(
                        {lines[first].at - from, false, nullptr, first == blocks[k - 1].last});
            }
        b = e;
    }
    std::sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) { return a.at < b.at; });
    std::vector<Cut> starts{{0}};
    for (const Cut& c : cuts)
        if (c.at > starts.back().at && (c.opens || c.at - starts.back().at >= run))
            starts.push_back(c);
        else if (c.at == 0 && c.opens)
            starts.front() = c;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        std::size_t begin = starts[i].at;
        const std::size_t end = i + 1 < starts.size() ? starts[i + 1].at : region.size();
        // (The run after a long table starts at the blank line below it.)
        while (begin < end && (region[begin] == '\n' || region[begin] == '\r'))
            ++begin;
        std::size_t last = end;
        while (last > begin && (region[last - 1] == '\n' || region[last - 1] == '\r'))
            --last;
        Segment made{Segment::Kind::text, {}, depth, i > 0 || continues};
        std::string piece;
        if (const TableSpan* table = starts[i].table) {
            piece = table->head;
            made.tableBefore = true;
        }
        if (!starts[i].heading.empty()) {
            piece.append(starts[i].heading).append(" ");
            made.headingBefore = true;
        }
        if (!starts[i].fence.empty()) {
            piece.append(starts[i].fence).append("\n");
            made.codeBefore = true;
        }
        if (const TableSpan* table = starts[i].table ? starts[i].table : starts[i].starts) {
            made.table = true;
            made.sizing = table->sizing;
        }
        piece.append(region, begin, last - begin);
        made.text = QString::fromStdString(piece);
        if (i + 1 < starts.size()) {
            made.tableAfter = starts[i + 1].table != nullptr;
            made.flushAfter = starts[i + 1].flush;
        }
        out.push_back(std::move(made));
    }
}

/// A long quote or list item (lines [first, last)) taken out of the marks that all of its lines
/// share and cut as a text of its own, that many levels in. The line that opens a list item
/// stays as written, at the item's depth, so that it keeps its bullet or number.
void cutContainer(const std::vector<Line>& lines, std::size_t first, std::size_t last, int depth,
                  std::size_t run, bool continues, std::vector<Segment>& out) {
    std::vector<Container> open;
    std::vector<std::ptrdiff_t> contentAt;
    std::ptrdiff_t at = 0;
    while (const auto opened = opening(lines[first].text, at)) {
        open.push_back(opened->first);
        contentAt.push_back(opened->second);
        at = opened->second;
    }
    // How many levels every line shares, and where each line's content starts at that depth.
    std::size_t shared = open.size();
    std::vector<std::vector<std::ptrdiff_t>> starts{contentAt};
    std::vector<Container> stack = open;
    bool afterParagraph = !blankFrom(lines[first].text, at) && !fenceAt(lines[first].text, at);
    for (std::size_t j = first + 1; j < last; ++j) {
        const LineShape shape = shapeOf(lines[j].text, stack, afterParagraph);
        shared = std::min(shared, shape.kept);
        stack.resize(shape.kept);
        std::ptrdiff_t from = shape.contentAt.empty() ? 0 : shape.contentAt.back();
        std::vector<std::ptrdiff_t> kept = shape.contentAt;
        if (!shape.lazy)
            while (const auto inner = opening(lines[j].text, from)) {
                stack.push_back(inner->first);
                from = inner->second;
            }
        afterParagraph = !blankFrom(lines[j].text, from) && !fenceAt(lines[j].text, from);
        starts.push_back(std::move(kept));
    }
    if (shared == 0)
        shared = 1;
    const bool item = std::any_of(open.begin(), open.begin() + static_cast<std::ptrdiff_t>(shared),
                                  [](const Container& c) { return !c.quote; });
    std::size_t from = first;
    if (item) {
        // A first line longer than a long block is cut inside as a long paragraph's line is:
        // its first run keeps the marker, the others go on flush at the item's depth.
        const std::string_view line = lines[first].text;
        const auto content = static_cast<std::size_t>(contentAt[shared - 1]);
        const std::vector<std::size_t> cuts =
            shared == open.size() && line.size() > blockRuns * run && !fenceAt(line, at) &&
                    !headingOrRule(line.substr(content))
                ? cutsInLine(line.substr(content), run, blockRuns * run)
                : std::vector<std::size_t>{};
        for (std::size_t k = 0; k <= cuts.size(); ++k) {
            const std::size_t begin = k == 0 ? 0 : content + cuts[k - 1];
            const std::size_t end = k < cuts.size() ? content + cuts[k] : line.size();
            Segment made{
                Segment::Kind::text,
                QString::fromUtf8(line.data() + begin, static_cast<qsizetype>(end - begin)),
                k == 0 ? depth : depth + static_cast<int>(shared), continues};
            made.flushAfter = k < cuts.size();
            out.push_back(std::move(made));
            continues = true;
        }
        ++from;
    }
    std::string inner;
    for (std::size_t j = from; j < last; ++j) {
        const std::string_view line = lines[j].text;
        const auto& in = starts[j - first];
        const std::size_t cut =
            in.size() >= shared ? static_cast<std::size_t>(in[shared - 1]) : line.size();
        inner.append(line.substr(std::min(cut, line.size())));
        inner += '\n';
    }
    cutText(inner, depth + static_cast<int>(shared), run, continues, out);
}

void cutText(std::string_view text, int depth, std::size_t run, bool continues,
             std::vector<Segment>& out) {
    if (const std::optional<std::string> shorter = withShortCells(text)) {
        cutText(*shorter, depth, run, continues, out);
        return;
    }
    const std::vector<Line> lines = linesOf(text);
    const std::vector<Block> blocks = blocksOf(lines);
    const std::size_t longBlock = blockRuns * run;
    std::size_t from = 0;
    const auto startOf = [&](std::size_t line) {
        return line < lines.size() ? lines[line].at : text.size();
    };
    for (const Block& block : blocks) {
        if (block.kind != Block::Kind::container ||
            startOf(block.last) - startOf(block.first) <= longBlock)
            continue;
        const std::size_t before = out.size();
        cutRegion(text, from, startOf(block.first), depth, run, continues, lines, blocks, out);
        continues = continues || out.size() > before;
        cutContainer(lines, block.first, block.last, depth, run, continues, out);
        continues = true;
        from = startOf(block.last);
    }
    cutRegion(text, from, text.size(), depth, run, continues, lines, blocks, out);
}

/// A text piece that is not a run of a long table cut at the tables of its top level, each a
/// piece of its own (table) between the text before and after it.
void tablesApart(const Segment& piece, std::vector<Segment>& out) {
    if (piece.kind != Segment::Kind::text || piece.table || piece.tableBefore || piece.tableAfter ||
        piece.text.indexOf(QLatin1Char('|')) < 0) {
        out.push_back(piece);
        return;
    }
    const std::string text = piece.text.toStdString();
    const std::vector<TableSpan> tables = longTables(text, 0, 0, false);
    if (tables.empty()) {
        out.push_back(piece);
        return;
    }
    bool first = true;
    const auto part = [&](std::size_t from, std::size_t to, bool table) {
        trimSpan(text, from, to);
        if (from >= to)
            return;
        Segment made = piece;
        made.text = QString::fromUtf8(text.data() + from, static_cast<qsizetype>(to - from));
        made.continues = first ? piece.continues : true;
        made.flushAfter = false;
        made.table = table;
        out.push_back(std::move(made));
        first = false;
    };
    std::size_t from = 0;
    for (const TableSpan& table : tables) {
        part(from, table.start, false);
        part(table.start, table.end, true);
        from = table.end;
    }
    const std::size_t before = out.size();
    part(from, text.size(), false);
    // What went on flush below the piece goes on below its last part.
    if (piece.flushAfter && out.size() > before)
        out.back().flushAfter = true;
}

} // namespace

std::optional<std::string> withShortTableCells(std::string_view markdown) {
    return withShortCells(markdown);
}

// (Looked for in a stretch of the line before it that starts where a character does: after an
// ASCII letter, which joins nothing before it.)
bool startsCharacter(std::string_view line, std::size_t at) {
    if (at == 0 || at >= line.size())
        return true;
    if ((static_cast<unsigned char>(line[at]) & 0xC0) == 0x80)
        return false;
    // An ASCII character after an ASCII one, but for a line feed after a carriage return.
    const auto ascii = [&](std::size_t k) { return static_cast<unsigned char>(line[k]) < 0x80; };
    if (ascii(at) && ascii(at - 1) && !(line[at - 1] == '\r' && line[at] == '\n'))
        return true;
    constexpr std::size_t reach = 256;
    const std::size_t low = at > reach ? at - reach : 0;
    std::size_t from = low;
    while (from < at && from > 0 && !ascii(from))
        ++from;
    // (None near: the stretch starts where a code point does.)
    if (from == at)
        for (from = low; from < at && (static_cast<unsigned char>(line[from]) & 0xC0) == 0x80;)
            ++from;
    const QString before = QString::fromUtf8(line.data() + from, static_cast<qsizetype>(at - from));
    const QString after = QString::fromUtf8(
        line.data() + at, static_cast<qsizetype>(std::min(reach, line.size() - at)));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, before + after);
    finder.setPosition(static_cast<qsizetype>(before.size()));
    return finder.isAtBoundary();
}

bool holdsTable(std::string_view text) {
    if (text.find('|') == std::string_view::npos)
        return false;
    const std::vector<Line> lines = linesOf(text);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].text.find('|') != std::string_view::npos &&
            delimiterRow(lines[i + 1].text, cellsOf(lines[i].text).size()))
            return true;
    return false;
}

std::vector<Segment> inRuns(const std::vector<Segment>& cut, std::size_t run) {
    std::vector<Segment> out;
    for (const Segment& piece : cut) {
        if (piece.kind == Segment::Kind::code &&
            static_cast<std::size_t>(piece.text.size()) > blockRuns * run) {
            // A long code block goes in runs of its text as a long paragraph does: on one
            // strip, its layout and its colouring took the main thread time that grows with its
            // length, and a line of megabytes in it seconds.
            const std::string utf8 = piece.text.toStdString();
            if (utf8.size() > blockRuns * run) {
                cutText(utf8, piece.depth, run, piece.continues, out);
                continue;
            }
        }
        if (piece.kind != Segment::Kind::text ||
            static_cast<std::size_t>(piece.text.size()) <= run) {
            out.push_back(piece);
            // (A piece cut only at its tables may still hold a cell of megabytes.)
            if (piece.kind == Segment::Kind::text &&
                static_cast<std::size_t>(piece.text.size()) * 3 > longestCell &&
                piece.text.contains(QLatin1Char('|')))
                if (const auto shorter = withShortCells(piece.text.toStdString()))
                    out.back().text = QString::fromStdString(*shorter);
            continue;
        }
        const std::string utf8 = piece.text.toStdString();
        if (utf8.size() <= run) {
            out.push_back(piece);
            continue;
        }
        cutText(utf8, piece.depth, run, piece.continues, out);
    }
    std::vector<Segment> apart;
    apart.reserve(out.size());
    for (const Segment& piece : out)
        tablesApart(piece, apart);
    return apart;
}

std::vector<Segment> inRuns(std::string_view markdown, std::size_t run) {
    if (markdown.find("```") != std::string_view::npos ||
        markdown.find("~~~") != std::string_view::npos) {
        const QString whole =
            QString::fromUtf8(markdown.data(), static_cast<qsizetype>(markdown.size()));
        return inRuns(segments(whole, true), run);
    }
    // Without a fence, the one text piece without the blank lines around it (as segments()
    // takes it), cut from its UTF-8 where it lies: its UTF-16 form and a UTF-8 copy of that,
    // three times the text, were made of the whole first.
    std::size_t from = 0;
    while (from < markdown.size()) {
        const std::size_t end = std::min(markdown.find('\n', from), markdown.size());
        if (!blank(markdown.substr(from, end - from)))
            break;
        from = end + 1;
    }
    std::size_t to = markdown.size();
    while (to > from) {
        const std::size_t feed = markdown.rfind('\n', to - 1);
        const std::size_t start = feed == std::string_view::npos ? 0 : feed + 1;
        if (!blank(markdown.substr(start, to - start)))
            break;
        to = feed == std::string_view::npos ? 0 : feed;
    }
    if (from >= to)
        return {};
    const std::string_view text = markdown.substr(from, to - from);
    // (A text of at most a run of UTF-16 units is one piece, as inRuns() takes it.)
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        units += (byte & 0xC0) != 0x80 ? 1 : 0;
        units += byte >= 0xF0 ? 1 : 0;
    }
    std::vector<Segment> out;
    if (units <= run || text.size() <= run)
        out.push_back({Segment::Kind::text,
                       QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))});
    else
        cutText(text, 0, run, false, out);
    std::vector<Segment> apart;
    apart.reserve(out.size());
    for (const Segment& piece : out)
        tablesApart(piece, apart);
    return apart;
}

} // namespace tolvan::MessageMarkup
