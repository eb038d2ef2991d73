#pragma once
// Turns a graph into the left-to-right frame the phases work in and the finished layout back
// into the direction asked for, by mirroring along x or y and transposing. Besides coordinates
// and sizes each step rewrites the option values that depend on the direction.

#include "layoutkernel/layered/graph/LayeredPhases.hpp"

#include <vector>

namespace layout {

enum class GraphTransformerMode { TO_INPUT_DIRECTION, TO_INTERNAL_LTR };
LAYOUT_DECLARE_ENUM(GraphTransformerMode)

class GraphTransformer : public ILayoutProcessor<LGraph> {
public:
    using Mode = GraphTransformerMode;

    GraphTransformer() = default;
    explicit GraphTransformer(Mode mode) : mode(mode) {}

    Mode mode = Mode::TO_INPUT_DIRECTION;

    void process(LGraph& graph, IDavProgressMonitor& monitor) override;

    /// The three steps; each is its own inverse. nodes are the graph's nodes to transform.
    static void mirrorX(const std::vector<LNodeRef>& nodes, LGraph& graph);
    static void mirrorY(const std::vector<LNodeRef>& nodes, LGraph& graph);
    static void transpose(const std::vector<LNodeRef>& nodes, LGraph& graph);
};

} // namespace layout
