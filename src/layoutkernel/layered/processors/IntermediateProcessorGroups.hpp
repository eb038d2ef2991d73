#pragma once
// The intermediate processors come in groups, each made in its own file. A group's maker returns
// a new processor for the cases it makes and null for every other case; the catalogue
// (createIntermediateProcessor) asks the groups in turn.

#include "layoutkernel/layered/graph/LayeredPhases.hpp"

#include <memory>

namespace layout {

/// Direction transformation, long edges, port sides and lists, label and node sizes, in-layer
/// constraints and margins, layer sizes, reversed edges, the horizontal compactor and the
/// processors that do nothing here.
std::shared_ptr<Object> createCoreProcessor(IntermediateProcessorStrategy strategy);
/// Label dummies, label switching and sides, end labels, layer constraints and their edge
/// reverser.
std::shared_ptr<Object> createLabelProcessor(IntermediateProcessorStrategy strategy);
/// Self loops: pre- and post-processing, port restoration and routing.
std::shared_ptr<Object> createSelfLoopProcessor(IntermediateProcessorStrategy strategy);
/// North/south ports, inverted ports, high-degree nodes and the greedy switch.
std::shared_ptr<Object> createPortProcessor(IntermediateProcessorStrategy strategy);
/// External ports of nested graphs, comment boxes, constraint write-back and the input model
/// order sort.
std::shared_ptr<Object> createHierarchyProcessor(IntermediateProcessorStrategy strategy);

} // namespace layout
