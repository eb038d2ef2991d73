#pragma once
// Where the lines of two relations in a text drawing read as one: the cells each line took, as
// the class and ER renderers trace them, looked at pair by pair.

#include "mermaid/text/BoxedDiagram.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mermaid_test {

using LineCells = std::map<std::pair<long long, long long>, mermaid::text::LineMark>;

/// The first cell two lines both take other than straight across each other, one level and one
/// upright. Where they run along one stretch, or one turns onto the other, the drawing reads as
/// one line with a junction ("├──┼──Yes──┴──┤"), and which source feeds which target is lost.
inline std::optional<std::pair<long long, long long>> sharedCell(const LineCells& a,
                                                                 const LineCells& b) {
    for (const auto& [at, m] : a) {
        const auto other = b.find(at);
        if (other == b.end())
            continue;
        const mermaid::text::LineMark& n = other->second;
        const bool crossing = !m.turn && !n.turn && m.level != m.upright && n.level != n.upright &&
                              m.level != n.level;
        if (!crossing)
            return at;
    }
    return std::nullopt;
}

/// The first cell where one line runs into the next cell of another in the same direction: a
/// line down a column that stops (turns or ends) right above another's line going on down it
/// ("└" over "┌" in one column), or the same along a row. No cell is shared, but the two read as
/// one line with a jog.
inline std::optional<std::pair<long long, long long>> endToEnd(const LineCells& a,
                                                               const LineCells& b) {
    const auto along = [](const LineCells& cells, long long x, long long y, bool upright) {
        const auto found = cells.find({x, y});
        return found != cells.end() &&
               (found->second.turn || (upright ? found->second.upright : found->second.level));
    };
    for (const auto& [first, second] : {std::pair{&a, &b}, std::pair{&b, &a}})
        for (const auto& [at, m] : *first) {
            const auto [x, y] = at;
            for (const bool upright : {true, false}) {
                const long long dx = upright ? 0 : 1, dy = upright ? 1 : 0;
                if (along(*first, x, y, upright) && along(*first, x - dx, y - dy, upright) &&
                    along(*second, x + dx, y + dy, upright) &&
                    along(*second, x + 2 * dx, y + 2 * dy, upright))
                    return at;
            }
        }
    return std::nullopt;
}

inline std::string cellName(std::pair<long long, long long> at) {
    return std::to_string(at.first) + "," + std::to_string(at.second);
}

/// Each pair of relations without a box in common whose lines share a cell other than straight
/// across, or run end to end: one line each, naming both relations and the cell.
inline std::vector<std::string>
unrelatedLinesThatMeet(const std::vector<mermaid::text::TracedLine>& lines) {
    std::vector<std::string> found;
    for (std::size_t i = 0; i < lines.size(); ++i)
        for (std::size_t j = i + 1; j < lines.size(); ++j) {
            const auto &a = lines[i], &b = lines[j];
            if (a.from == b.from || a.from == b.to || a.to == b.from || a.to == b.to)
                continue;
            const std::string pair = a.from + "--" + a.to + " and " + b.from + "--" + b.to;
            if (const auto at = sharedCell(a.cells, b.cells))
                found.push_back(pair + " at " + cellName(*at));
            else if (const auto end = endToEnd(a.cells, b.cells))
                found.push_back(pair + " end to end at " + cellName(*end));
        }
    return found;
}

/// Each labelled relation whose label is missing from the drawing, or does not stand beside its
/// own line: more than two cells off it, or another relation's line as near as its own (a label
/// between two lines reads as either's). Where two lines run along one stretch (a bundle's trunk)
/// a label beside it belongs to both: only the other's cells off the own line are held against
/// it. `labels` holds each traced line's label text, empty where it has none. `tieAllowed` lets a
/// label stand as near another line as its own, where lines run close beside each other.
inline std::vector<std::string>
labelsAwayFromTheirLines(const std::vector<mermaid::text::TracedLine>& lines,
                         const std::vector<std::string>& labels, bool tieAllowed = false) {
    std::vector<std::string> found;
    for (std::size_t i = 0; i < lines.size() && i < labels.size(); ++i) {
        if (labels[i].empty())
            continue;
        const std::string name = lines[i].from + "--" + lines[i].to + " '" + labels[i] + "'";
        if (lines[i].label.empty()) {
            found.push_back(name + " not drawn");
            continue;
        }
        const auto nearest = [&](const mermaid::text::TracedLine& line) {
            long long best = std::numeric_limits<long long>::max();
            for (const auto& [cell, mark] : line.cells)
                for (const auto& letter : lines[i].label)
                    if (&line == &lines[i] || !lines[i].cells.contains(cell))
                        best = std::min(best, std::max(std::llabs(cell.first - letter.first),
                                                       std::llabs(cell.second - letter.second)));
            return best;
        };
        const long long own = nearest(lines[i]);
        if (own > 2) {
            found.push_back(name + " " + std::to_string(own) + " cells off its line");
            continue;
        }
        for (std::size_t j = 0; j < lines.size(); ++j)
            if (j != i && (tieAllowed ? nearest(lines[j]) < own : nearest(lines[j]) <= own)) {
                found.push_back(name + (tieAllowed ? " nearer to " : " as near to ") +
                                lines[j].from + "--" + lines[j].to);
                break;
            }
    }
    return found;
}

} // namespace mermaid_test
