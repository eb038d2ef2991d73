// Parse and lay out: whatever the text, the layout ends (within its time limit), refuses only
// with the kernel's or the parser's errors, and writes finite coordinates for every record. A
// route with an arrowhead ends on a last piece long enough to give the arrowhead its direction.
// (That no route runs through a node box holds on the corpus, not yet on every text: an edge
// from a composite state to a state beside it can come back as one straight diagonal.)

#include "MermaidFuzzRun.hpp"
#include "mermaid/parse/GraphModel.hpp"
#include "mermaid/parse/SequenceDiagram.hpp"

#include <cmath>
#include <cstdint>
#include <string_view>

namespace {

using fuzz_mermaid::check;

bool isFiniteNumber(double v) {
    return std::isfinite(v);
}

template <typename Content>
void checkContent(const Content& c, const mermaid::graph::MermaidGraph& g) {
    check(c.edges.size() == g.edges.size(), "one edge record per parsed edge");
    check(c.nodes.size() <= g.nodesInOrder.size(), "no node record without a node");
    for (const auto& n : c.nodes)
        check(isFiniteNumber(n.x) && isFiniteNumber(n.y) && isFiniteNumber(n.width) &&
                  isFiniteNumber(n.height),
              "finite node");
    for (const auto& e : c.edges) {
        for (const auto& p : e.points)
            check(isFiniteNumber(p.x) && isFiniteNumber(p.y), "finite route");
        const std::size_t n = e.points.size();
        if (e.hasArrowEnd && n >= 2)
            check(std::hypot(e.points[n - 1].x - e.points[n - 2].x,
                             e.points[n - 1].y - e.points[n - 2].y) >= 1,
                  "an arrowhead's direction");
        if (e.hasArrowStart && n >= 2)
            check(std::hypot(e.points[1].x - e.points[0].x, e.points[1].y - e.points[0].y) >= 1,
                  "a start arrowhead's direction");
        if (e.labelPosition)
            check(isFiniteNumber(e.labelPosition->x) && isFiniteNumber(e.labelPosition->y),
                  "finite label");
    }
    std::vector<const mermaid::PositionedGroupPayload*> pending;
    for (const auto& box : c.groups)
        pending.push_back(&box);
    while (!pending.empty()) {
        const auto* box = pending.back();
        pending.pop_back();
        check(isFiniteNumber(box->x) && isFiniteNumber(box->y) && isFiniteNumber(box->width) &&
                  isFiniteNumber(box->height),
              "finite group");
        for (const auto& inner : box->children)
            pending.push_back(&inner);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_mermaid::warmUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    mermaid::MermaidGraph parsed;
    if (!fuzz_mermaid::acceptedBy(
            [&] { parsed = mermaid::parseDiagram(text, fuzz_mermaid::fuzzLimits()); }))
        return 0;
    // The other kinds have their own targets (mermaid_class, mermaid_er, mermaid_sequence,
    // mermaid_xychart).
    if (parsed.type != mermaid::DiagramType::flowchart &&
        parsed.type != mermaid::DiagramType::stateDiagram)
        return 0;
    const auto& g = std::any_cast<const mermaid::graph::MermaidGraph&>(parsed.payload);
    fuzz_mermaid::acceptedBy([&] {
        const mermaid::LayoutControl control = fuzz_mermaid::fuzzControl();
        mermaid::PositionedGraph laid =
            size % 2 == 0 ? mermaid::layoutGraphSync(parsed, mermaid::LayoutConfig{}, control)
                          : mermaid::layoutGraphSync(parsed, mermaid::RenderOptions{}, control);
        check(isFiniteNumber(laid.width) && isFiniteNumber(laid.height), "finite size");
        if (const auto* flow = std::get_if<mermaid::FlowchartContent>(&laid.content))
            checkContent(*flow, g);
        else
            checkContent(std::get<mermaid::StateDiagramContent>(laid.content), g);
    });
    return 0;
}
