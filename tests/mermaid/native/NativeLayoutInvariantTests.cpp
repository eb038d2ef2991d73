// The native drawing's layout (what the app shows) held to what the SVG's layout is held to:
// boxes sized from the text in the drawing's fonts are wider than the SVG's estimate, and every
// node must still lie inside its frame, every frame be as wide as its title, every edge keep
// inside the frame that holds both its ends and run in horizontal and vertical pieces.

#include "LayoutInvariants.hpp"
#include "NativeTestSupport.hpp"

#include "mermaid/native/FontMeasure.hpp"
#include "mermaid/native/GraphLayout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/// The app's layout: its spacings, the text measured as it is drawn.
mermaid::PositionedGraph drawnLayout(const mermaid::MermaidGraph& parsed) {
    const auto fonts = mermaid::native::measureWithDrawingFonts();
    return mermaid::native::GraphLayout{mermaid::LayoutConfig{}}.layout(parsed);
}

void check(const std::string& source) {
    // The invariants measure titles as the layout did.
    const auto fonts = mermaid::native::measureWithDrawingFonts();
    layout_invariants::checkInvariants(source, drawnLayout);
}

TEST(NativeLayoutInvariants, SmallDiagramsRandomFramesAndTheCorpus) {
    native_test::ensureGuiApp();
    for (const char* diagram : layout_invariants::kDiagrams)
        check(diagram);
    const struct {
        unsigned seed;
        int nodes, frames;
        const char* direction;
    } random[] = {{300, 8, 5, "LR"}, {313, 21, 9, "TD"}, {323, 31, 10, "BT"}, {2, 40, 8, "TB"}};
    for (const auto& c : random) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        check(layout_invariants::randomFramedFlowchart(c.seed, c.nodes, c.frames, c.direction));
    }
    const auto diagrams = layout_invariants::corpusGraphs();
    ASSERT_GE(diagrams.size(), 20u);
    for (const auto& [name, source] : diagrams) {
        SCOPED_TRACE(name);
        check(source);
    }
}

} // namespace
