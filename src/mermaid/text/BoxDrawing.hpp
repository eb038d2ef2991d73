#pragma once
// Closed boxes on canvases of their own: sectioned boxes (class and entity boxes) and the box of
// one flowchart node over the grid cells it spans.

#include "mermaid/text/TextTypes.hpp"

#include <string>
#include <vector>

namespace mermaid::text {

/// A box of text sections separated by divider rows, lines left-aligned after `padding` blanks
/// (a negative padding counts as 0); text reaching the right border is cut.
Canvas drawMultiBox(const std::vector<std::vector<std::string>>& sections, bool useAscii,
                    long long padding);

/// How far a node's box reaches from its drawing point (the middle of its block's first cell)
/// across and down: as far into its block's last column and row as it starts in the first,
/// but no further than their middles, where its edges' lines start.
struct BoxReach {
    long long across = 0, down = 0;
};
BoxReach boxReach(const AsciiGraph& graph, GridCoord cell);

/// The box of a placed node over its block as `boxReach` gives it,
/// with the shape's corner characters (a double frame for "state-end") and the label centred;
/// one blank cell for a node without a grid cell or with an empty extent.
Canvas drawBox(const AsciiNode& node, const AsciiGraph& graph, bool withLabel = true);

} // namespace mermaid::text
