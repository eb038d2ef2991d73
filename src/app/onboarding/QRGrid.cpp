/*
 * Encodes a text with libqrencode, sorts the dark modules by their distance from the centre and
 * turns the first part of that order into dots. QRGlyph::dots runs the whole chain on each call,
 * so its cost includes a fresh encoding and sort. A failure at any step comes back as an absent
 * grid or an empty list.
 */
#include "app/onboarding/QRGrid.hpp"

#include <qrencode.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tolvan {

namespace qr_grid {

// The match is exact: a lower-case letter or a longer text gives nothing.
std::optional<QRecLevel> level(std::string_view text) {
    if (text == "L")
        return QR_ECLEVEL_L;
    if (text == "M")
        return QR_ECLEVEL_M;
    if (text == "Q")
        return QR_ECLEVEL_Q;
    if (text == "H")
        return QR_ECLEVEL_H;
    return std::nullopt;
}

} // namespace qr_grid

std::optional<QRModules> QRGrid::modules(std::string_view text, std::string_view correctionLevel) {
    const std::optional<QRecLevel> level = qr_grid::level(correctionLevel);
    // The limit of 65536 bytes lies far above what a QR symbol holds; it keeps the cast of the
    // size to int in range. Texts below it that are still too long fail in the encoder.
    if (!level || text.empty() || text.size() > 1u << 16)
        return std::nullopt;
    // Byte mode keeps the text's UTF-8 exactly as it is; version 0 lets the encoder pick the
    // smallest symbol that holds it. libqrencode draws no quiet zone, and none is added: the code
    // sits on the emblem's dark disc, which already frames it.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(text.size()),
                          reinterpret_cast<const unsigned char*>(text.data()), 0, *level),
        &QRcode_free);
    // The encoder returns null when it fails. On every return from here on, the unique_ptr frees
    // the symbol through QRcode_free.
    if (!code || code->width <= 0)
        return std::nullopt;
    // The symbol's data is one byte per module, row after row. The higher bits describe the
    // module's role, so they have to be masked off.
    const auto width = static_cast<std::size_t>(code->width);
    QRModules grid(width, std::vector<bool>(width, false));
    for (std::size_t row = 0; row < width; ++row)
        for (std::size_t col = 0; col < width; ++col)
            grid[row][col] = (code->data[row * width + col] & 1) != 0; // bit 0: dark module
    return grid;
}

std::vector<QRCell> QRGrid::revealOrder(const QRModules& grid) {
    std::vector<QRCell> cells;
    if (grid.empty() || grid.front().empty())
        return cells;
    for (std::size_t row = 0; row < grid.size(); ++row)
        for (std::size_t col = 0; col < grid[row].size(); ++col)
            if (grid[row][col])
                cells.push_back({static_cast<int>(row), static_cast<int>(col)});
    // The centre is measured in indices: 10 for 21 rows, and between two modules for an even
    // count.
    const double centreRow = (static_cast<double>(grid.size()) - 1) * 0.5;
    const double centreCol = (static_cast<double>(grid.front().size()) - 1) * 0.5;
    auto distance = [&](const QRCell& cell) {
        return std::hypot(cell.row - centreRow, cell.col - centreCol);
    };
    // The sort must be stable to keep the row-major order of ties: around centre (10, 10), the
    // cell (9, 10) stays ahead of (10, 9).
    std::stable_sort(cells.begin(), cells.end(),
                     [&](const QRCell& a, const QRCell& b) { return distance(a) < distance(b); });
    return cells;
}

std::vector<QRGlyph::Dot> QRGlyph::dots(double width) const {
    std::vector<Dot> dots;
    const std::optional<QRModules> grid = QRGrid::modules(url, "M");
    if (!grid)
        return dots;
    const std::vector<QRCell> order = QRGrid::revealOrder(*grid);
    if (order.empty())
        return dots;
    const double n = static_cast<double>(order.size());
    // A negative or undefined reveal counts as none.
    const double part = reveal > 0 ? std::min(reveal, 1.0) : 0;
    // Rounding down shows whole dots only: half of 101 modules gives 50.
    const auto shown = static_cast<std::size_t>(std::floor(part * n));
    const double m = width / static_cast<double>(grid->size());
    for (std::size_t i = 0; i < shown; ++i) {
        const QRCell cell = order[i];
        // shown - i is at least 1, so the unsigned subtraction cannot wrap. The newest dot gets
        // about 0.32, and from the sixth newest back the fade is 1.
        const double fade = std::min(static_cast<double>(shown - i) / 6 + 0.15, 1.0);
        // Each dot is centred in its module, with a radius of 0.32 m. For m = 10 and column 3 the
        // centre is at 35 and x at 31.8.
        dots.push_back({cell, 0.5 * m + m * cell.col - 0.32 * m, 0.5 * m + m * cell.row - 0.32 * m,
                        0.64 * m, fade * 0.85});
    }
    return dots;
}

std::string QRGlyph::accessibleName() const {
    return "QR code for " + url;
}

} // namespace tolvan
