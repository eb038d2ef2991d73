#pragma once
// The flowchart and state-diagram layout: builds the kernel graph (flat, included-children or
// separate-hierarchy), runs it on the shared kernel instance, retries once with the flat fallback
// graph when the first run fails, and converts the result into positioned records.

#include "mermaid/Diagram.hpp"

#include <chrono>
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

/// The end of one call's time, fixed when the call starts from its control: the long steps
/// outside the kernel (building its graph, converting its result, the text output's placement,
/// routing and drawing) ask it as they go, so that a call ends soon after its limit.
class LayoutDeadline {
public:
    explicit LayoutDeadline(const LayoutControl& control);

    /// Throws the kernel's DAVError timedOut naming the call's limit once the time is up, and
    /// LayoutCancelledError once a stop was requested.
    void check() const;
    /// check() on every 1024th call, for inner loops whose steps are short.
    void tick() const {
        if (++ticks_ % 1024 == 0)
            check();
    }
    /// Seconds left, 0 when none.
    double remaining() const;
    /// The call's limit in seconds, as errors name it.
    double limit() const { return control_.timeLimit; }

private:
    LayoutControl control_;
    std::chrono::steady_clock::time_point end_;
    mutable unsigned ticks_ = 0;
};

/// A layout stopped on request before it finished.
class LayoutCancelledError : public std::exception {
public:
    /// "The diagram layout was cancelled."
    const char* what() const noexcept override;
};

/// Lays a kernel graph out on the shared instance in what is left of the deadline. Throws as
/// davLayoutSync does, a time-out naming the call's limit, or LayoutCancelledError.
layout::Dictionary davLayoutWithin(const layout::Dictionary& graph, const LayoutDeadline& deadline);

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
