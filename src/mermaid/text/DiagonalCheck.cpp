/*
 * Searches drawn text for slanted line characters, either as a plain yes or no or as a list of
 * positions. assertNoDiagonals lets hasDiagonalLines decide whether to throw and uses
 * findDiagonalLines only to fill the message, so the two apply different rules to slashes between
 * borders.
 */
#include "mermaid/text/DiagonalCheck.hpp"

#include "mermaid/text/Canvas.hpp"

#include <algorithm>
#include <array>

namespace mermaid::text {

namespace diagonal_check_cpp {

// Compares whole characters, since the two box-drawing diagonals take several bytes each in UTF-8.
bool isDiagonal(std::string_view ch) {
    return ch == "/" || ch == "\\" || ch == "╱" || ch == "╲";
}

bool isVerticalBorder(std::string_view ch) {
    static constexpr std::array<std::string_view, 6> set = {"│", "┤", "├", "║", "┃", "|"};
    return std::find(set.begin(), set.end(), ch) != set.end();
}

} // namespace diagonal_check_cpp

bool hasDiagonalLines(std::string_view text) {
    for (const std::string& ch : characters(text))
        if (diagonal_check_cpp::isDiagonal(ch))
            return true;
    return false;
}

std::vector<DiagonalPosition> findDiagonalLines(std::string_view text) {
    std::vector<DiagonalPosition> found;
    const std::vector<std::string> lines = splitLines(text);
    for (std::size_t l = 0; l < lines.size(); ++l) {
        const std::vector<std::string> chars = characters(lines[l]);
        // Filled from left to right, so the columns are ascending and neighbours in the list are
        // neighbours on the line.
        std::vector<std::size_t> borders;
        for (std::size_t j = 0; j < chars.size(); ++j)
            if (diagonal_check_cpp::isVerticalBorder(chars[j]))
                borders.push_back(j);
        for (std::size_t j = 0; j < chars.size(); ++j) {
            if (!diagonal_check_cpp::isDiagonal(chars[j]))
                continue;
            bool inside = false;
            // A diagonal is inside when borders stand on both sides of it in the same line. With
            // borders at 0 and 6, a "/" at 3 is skipped and one at 8 is reported as column 9. With
            // fewer than two borders nothing is inside.
            for (std::size_t b = 0; b + 1 < borders.size() && borders.size() >= 2; ++b)
                if (borders[b] < j && j < borders[b + 1])
                    inside = true;
            if (!inside)
                found.push_back(
                    {static_cast<long long>(l) + 1, static_cast<long long>(j) + 1, chars[j]});
        }
    }
    return found;
}

void assertNoDiagonals(std::string_view text, const std::optional<std::string>& context) {
    if (!hasDiagonalLines(text))
        return;
    // A text whose only diagonal characters sit inside boxes (a "/" in a label) fails all the
    // same, with a count of 0: the caller asked for a text without any.
    const std::vector<DiagonalPosition> positions = findDiagonalLines(text);
    std::string message = "Diagonal lines detected";
    if (context)
        message += " in \"" + *context + "\"";
    message += ". Edges must use orthogonal Manhattan routing (90° bends only).\n";
    message += "Found " + std::to_string(positions.size()) + " diagonal character(s):\n";
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (i)
            message += '\n';
        message += "  Line " + std::to_string(positions[i].line) + ", Col " +
                   std::to_string(positions[i].col) + ": '" + positions[i].character + "'";
    }
    throw DiagonalLinesError(message);
}

} // namespace mermaid::text
