#pragma once
// A check that a drawn text holds no diagonal line characters ("/", "\", "╱", "╲"): edges are
// drawn with horizontal and vertical runs only. A slash between two vertical borders on its line
// sits inside a box (a label) and is not reported.

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mermaid::text {

/// One diagonal character found: line and column count from 1, columns in characters.
struct DiagonalPosition {
    long long line = 0;
    long long col = 0;
    std::string character;
    bool operator==(const DiagonalPosition&) const = default;
};

/// The failure of assertNoDiagonals: domain "QuillornAsciiValidation", code 1.
class DiagonalLinesError : public std::exception {
public:
    explicit DiagonalLinesError(std::string message) : message_(std::move(message)) {}
    const char* domain() const { return "QuillornAsciiValidation"; }
    int code() const { return 1; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

/// True when the text holds any diagonal character, inside boxes too.
bool hasDiagonalLines(std::string_view text);
/// The diagonal characters outside boxes, in reading order.
std::vector<DiagonalPosition> findDiagonalLines(std::string_view text);
/// Throws DiagonalLinesError when the text holds any diagonal character, listing the positions
/// findDiagonalLines reports: a text whose slashes all sit inside boxes throws with none.
void assertNoDiagonals(std::string_view text,
                       const std::optional<std::string>& context = std::nullopt);

} // namespace mermaid::text
