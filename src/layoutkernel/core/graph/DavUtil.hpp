#pragma once
// Stateless operations on the kernel graph: coordinate frames, ports, edge routes, resizing,
// child areas, visitors, defaults and element paths.

#include "layoutkernel/core/CoreOptions.hpp"
#include "layoutkernel/core/graph/DavGraph.hpp"
#include "layoutkernel/core/graph/GraphAdapters.hpp"
#include "layoutkernel/core/math/DavRectangle.hpp"
#include "layoutkernel/core/math/KVectorChain.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace layout {

/// Visits one graph element; may throw DAVError.
class IGraphElementVisitor {
public:
    virtual ~IGraphElementVisitor() = default;
    virtual void visit(DavGraphElement& element) = 0;
};

class DavUtil {
public:
    DavUtil() = delete;

    static constexpr double DEFAULT_MIN_WIDTH = 20.0;
    static constexpr double DEFAULT_MIN_HEIGHT = 20.0;

    /// Adds the positions of parent and its ancestors to point, in place.
    static KVector& toAbsolute(KVector& point, const DavNode* parent);
    /// Subtracts the positions of parent and its ancestors from point, in place.
    static KVector& toRelative(KVector& point, const DavNode* parent);
    /// The element's position in the root's frame.
    static KVector absolutePosition(const DavGraphElement& element);

    static PortSide calcPortSide(const DavPort& port, Direction direction);
    static double calcPortOffset(const DavPort& port, PortSide side);

    /// The bounding box of the port's labels; (0, 0, 0, 0) without labels.
    static DavRectangle getLabelsBounds(const PortAdapter& port);
    /// How far the port and its labels reach into the node.
    static double computeInsidePart(const PortAdapter& port, double borderOffset);
    static double computeInsidePart(const KVector& labelPosition, const KVector& labelSize,
                                    const KVector& portSize, double borderOffset, PortSide side);
    /// Junction points at both ends of an edge with exactly one section (empty otherwise).
    static std::shared_ptr<KVectorChain> determineJunctionPoints(const DavEdge& edge);
    /// Where the edges meeting at port part from edge; edge must have a section.
    static std::shared_ptr<KVectorChain>
    determineJunctionPoints(const DavEdge& edge, const DavPort& port, bool isTarget);
    /// home + "/dav/" + each component + "/".
    static std::optional<std::string> debugFolderPath(const std::vector<std::string>& components);

    /// (start, bend points..., end) as new vectors.
    static std::shared_ptr<KVectorChain> createVectorChain(const DavEdgeSection& section);
    /// Writes a chain of at least two points back into a section.
    static void applyVectorChain(const KVectorChain& chain, DavEdgeSection& section);
    /// Start, bend points and end without points on a straight axis-aligned run.
    static std::vector<KVector> getPoints(const DavEdgeSection& section);

    static void translate(DavNode& node, double xoffset, double yoffset);
    static void translate(DavEdge& edge, double xoffset, double yoffset);
    static void translate(DavEdgeSection& section, double xoffset, double yoffset);
    /// Moves the node's content to follow its content alignment after a resize.
    static void translate(DavNode& node, const KVector& newSize, const KVector& oldSize);
    /// Resizes the node (respecting its minimum size), moving ports and labels along; returns the
    /// scale ratios.
    static KVector resizeNode(DavNode& node, double newWidth, double newHeight, bool movePorts,
                              bool moveLabels);
    /// Sizes a node from its own size constraints; nothing when it has none.
    static std::optional<KVector> resizeNode(DavNode& node);
    static KVector effectiveMinSizeConstraintFor(const DavNode& node);
    /// Multiplies the node's size, its ports and labels by its configured scale factor.
    static void applyConfiguredNodeScaling(DavNode& node);
    /// Stores the extent of the node's content as its child area width and height.
    static void computeChildAreaDimensions(DavNode& node);

    /// Calls every visitor on every element under node (node first, breadth first); the first
    /// error ends the walk and propagates.
    static void applyVisitors(DavNode& node, const std::vector<IGraphElementVisitor*>& visitors);
    static void configureWithDefaultValues(DavNode& node);
    static void configureWithDefaultValues(DavPort& port);
    static void configureWithDefaultValues(DavEdge& edge);
    static void configureDefaultsRecursively(DavNode& node);
    /// Adds a label holding the identifier to an element without labels.
    static void ensureLabel(DavGraphElement& element);

    /// Appends a readable path such as "Root NodeImpl2 a > NodeImpl2 b" to builder.
    static void printElementPath(const DavGraphElement& element, std::string& builder);
    static void createIdentifier(DavGraphElement& element);
    /// Replaces white space with "_" and every other character outside [a-zA-Z0-9_] with "-".
    static std::string toSafePathName(const std::string& name);
};

} // namespace layout
