#pragma once
// Decides which registered algorithm lays out each node.

#include "layoutkernel/core/graph/DavUtil.hpp"

#include <optional>
#include <string>

namespace layout {

/// Stores on every node that needs one the algorithm its "org.zeroduz.dav.algorithm" names (by
/// id or id suffix), or the layered algorithm when it names none.
class LayoutAlgorithmResolver : public IGraphElementVisitor {
public:
    /// Resolves nodes (unless their noLayout is true); ignores every other element.
    void visit(DavGraphElement& element) override;
    /// Throws DAVError when a node that must be laid out names a missing algorithm, or when the
    /// default algorithm is not registered.
    void resolveAlgorithm(DavNode& node);
    bool resolveAndSetAlgorithm(const std::optional<std::string>& id, DavNode& node);
    bool mustResolve(const DavNode& node) const;
    static std::string getDefaultLayoutAlgorithmID() { return "org.zeroduz.dav.layered"; }
};

/// Rewrites deprecated port label options into port label placement flags.
class DeprecatedLayoutOptionReplacer : public IGraphElementVisitor {
public:
    void visit(DavGraphElement& element) override;
    static void nextToPortIfPossible(DavGraphElement& element);
    static void spaceEfficient(DavGraphElement& element);
};

} // namespace layout
