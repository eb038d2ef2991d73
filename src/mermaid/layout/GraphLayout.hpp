#pragma once
// The flowchart and state-diagram layout: builds the kernel graph (flat, included-children or
// separate-hierarchy), runs it on the shared kernel instance, retries once with the flat fallback
// graph when the first run fails, and converts the result into positioned records.

#include "mermaid/Diagram.hpp"

#include <stop_token>

namespace layout {
class Dictionary;
}

namespace mermaid {

/// How long one layout call may take and how to stop it. Both kernel runs of a call (the first
/// and the flat retry) share the one time limit; a stop request is honoured before each run.
struct LayoutControl {
    double timeLimit = 30.0; ///< seconds for the whole call
    std::stop_token stop;
};

/// A layout stopped on request before it finished.
class LayoutCancelledError : public std::exception {
public:
    /// "The diagram layout was cancelled."
    const char* what() const noexcept override;
};

/// Lays out a flowchart or state diagram with the native renderer's spacings; a first run that
/// fails is retried with the flat fallback graph in what remains of the time limit. A diagram
/// without a flowchart payload gives an empty result of its kind. Throws KernelGraphError, the
/// kernel's DAVError (a time-out naming the call's limit) or LayoutCancelledError.
PositionedGraph layoutGraphSync(const MermaidGraph& diagram, const LayoutConfig& config,
                                const LayoutControl& control = {});

/// The SVG output's entry: the builders' default spacings (the options are not read); only a
/// graph with subgraphs is retried flat.
PositionedGraph layoutGraphSync(const MermaidGraph& diagram, const RenderOptions& options,
                                const LayoutControl& control = {});

/// Writes the configuration's node spacing, layer spacing, padding (all four sides) and component
/// spacing as whole numbers into the root's options. A value that is not finite keeps the
/// default; the others are truncated and held within 0 to 100000.
void applyLayoutConfig(layout::Dictionary& graph, const LayoutConfig& config);

} // namespace mermaid
