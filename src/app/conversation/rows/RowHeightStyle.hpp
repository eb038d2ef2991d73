#pragma once
// The text style a row's measured height belongs to: heights measured at one width, text size,
// font set and density are no estimate for another.
//
// Pure function.

#include "app/fleet/conversations/RowHeightStore.hpp"

#include <string>

namespace tolvan::RowHeightStyle {

/// The layout key: text size (shortest exact decimal, at least one fractional digit: 13 gives
/// "13.0", 12.5 gives "12.5"), mono font, glyph font and density joined by "|", and "|diffs"
/// when tool rows show file diffs.
std::string layout(double textSize, const std::string& monoFont, const std::string& glyphFont,
                   const std::string& density, bool diffs);

} // namespace tolvan::RowHeightStyle
