#include "app/terminal/TerminalSelection.hpp"

#include "app/terminal/TerminalScreen.hpp"
#include "core/daemon/WebLinks.hpp"

#include <algorithm>
#include <vector>

namespace tolvan {

namespace {

/// A row's characters from `from` to `to` (columns, both included) and, per byte of that text,
/// the column it came from. A blank cell reads as a space; the right half of a wide character
/// adds nothing.
std::string rowPart(const TerminalScreen& screen, int row, int from, int to,
                    std::vector<int>* columns = nullptr) {
    std::string out;
    from = std::max(0, from);
    // A selection that starts on a wide character's right half takes the whole character.
    if (from > 0 && screen.cell(row, from).text.empty() && screen.cell(row, from - 1).width == 2)
        --from;
    for (int col = from; col <= to && col < screen.cols(); ++col) {
        TerminalCell cell = screen.cell(row, col);
        std::string piece = cell.text.empty() ? std::string(" ") : cell.text;
        if (cell.text.empty() && col > 0 && screen.cell(row, col - 1).width == 2)
            piece.clear();
        out += piece;
        if (columns)
            columns->insert(columns->end(), piece.size(), col);
    }
    return out;
}

void dropTrailingBlanks(std::string& text) {
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
}

TerminalCellPoint clamped(const TerminalScreen& screen, TerminalCellPoint p) {
    if (p.row < 0)
        return {0, 0};
    if (p.row >= screen.rows())
        return {screen.rows() - 1, screen.cols() - 1};
    return {p.row, std::clamp(p.col, 0, screen.cols() - 1)};
}

} // namespace

bool TerminalSelection::contains(TerminalCellPoint cell) const {
    return first() <= cell && cell <= last();
}

std::string TerminalSelection::text(const TerminalScreen& screen) const {
    const TerminalCellPoint from = clamped(screen, first());
    const TerminalCellPoint to = clamped(screen, last());
    std::string out;
    for (int row = from.row; row <= to.row; ++row) {
        std::string part = rowPart(screen, row, row == from.row ? from.col : 0,
                                   row == to.row ? to.col : screen.cols() - 1);
        dropTrailingBlanks(part);
        if (row > from.row)
            out += '\n';
        out += part;
    }
    return out;
}

namespace TerminalLinks {

std::optional<std::string> linkAt(const TerminalScreen& screen, TerminalCellPoint cell) {
    if (cell.row < 0 || cell.row >= screen.rows() || cell.col < 0 || cell.col >= screen.cols())
        return std::nullopt;
    std::vector<int> columns;
    const std::string text = rowPart(screen, cell.row, 0, screen.cols() - 1, &columns);
    for (const WebLink& link : WebLinks::find(text)) {
        if (link.start >= columns.size() || link.end == 0)
            continue;
        const int first = columns[link.start];
        const int last = columns[std::min(link.end, columns.size()) - 1];
        if (cell.col >= first && cell.col <= last)
            return link.url;
    }
    return std::nullopt;
}

} // namespace TerminalLinks

} // namespace tolvan
