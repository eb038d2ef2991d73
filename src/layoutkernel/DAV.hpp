#pragma once
// The public entry of the layout kernel.

#include "layoutkernel/core/DAVError.hpp"
#include "layoutkernel/core/RecursiveGraphLayoutEngine.hpp"
#include "layoutkernel/core/Value.hpp"

#include <optional>

namespace layout {

/// Lays out graphs given as JSON-style dictionaries. The first DAV object registers the layered
/// algorithm "org.zeroduz.dav.layered" with the metadata service, once per process. One object
/// serves any number of calls, from any thread; each call runs on and blocks its caller.
class DAV {
public:
    using Error = DAVError;

    DAV();

    /// Imports graph, stores each extra option on the root under exactly its key, lays the graph
    /// out within timeout seconds and returns it exported. Throws Error: the engine's errors
    /// unchanged, or timedOut(timeout) when the deadline passed (the graph is then dropped).
    Dictionary layout(const Dictionary& graph, const std::optional<Dictionary>& options,
                      double timeout);

    const RecursiveGraphLayoutEngine& engine() const { return engine_; }

private:
    static void registerLayeredAlgorithm();

    RecursiveGraphLayoutEngine engine_;
};

} // namespace layout
