#pragma once
// What the components compaction knows of the laid-out connected components of a layered graph:
// each component's hull rectangles and, per side with external ports, the strip its external
// edges run in; plus the records the compactor collects while building them.

#include "layoutkernel/common/compaction/RectilinearConvexHull.hpp"
#include "layoutkernel/core/CoreEnums.hpp"
#include "layoutkernel/core/math/DavRectangle.hpp"
#include "layoutkernel/core/math/KVector.hpp"
#include "layoutkernel/layered/graph/LGraph.hpp"

#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace layout {

/// The sides of the enclosing graph on which a component graph has external port connections;
/// empty when the graph does not say.
PortSideSet externalPortConnections(const LGraph& graph);
void setExternalPortConnections(LGraph& graph, PortSideSet sides);
/// NORTH up, EAST right, SOUTH down, WEST left; UNDEFINED stays undefined.
Direction portSideToDirection(PortSide side);

/// All external edges of one component on one side.
class InternalUnionExternalExtension {
public:
    const std::vector<LEdgeRef>& getRepresentative() const { return edges; }
    const std::shared_ptr<DavRectangle>& getRepresentor() const { return extensionRect; }
    const std::shared_ptr<DavRectangle>& getPlaceholder() const { return placeholderRect; }
    Direction getDirection() const { return portSideToDirection(side); }

    std::vector<LEdgeRef> edges; // distinct edges, in the order met
    PortSide side = PortSide::UNDEFINED;
    std::shared_ptr<DavRectangle> extensionRect = std::make_shared<DavRectangle>();
    std::shared_ptr<DavRectangle> placeholderRect; // absent when none
};

/// One component graph: its hull rectangles and its external extensions.
class InternalComponent {
public:
    explicit InternalComponent(LGraphRef graph);

    PortSideSet externalExtensionSides() const { return externalPortConnections(*graph); }
    const std::vector<std::shared_ptr<DavRectangle>>& getHull() const {
        return rectilinearConvexHull;
    }
    const std::vector<std::shared_ptr<InternalUnionExternalExtension>>&
    getExternalExtensions() const {
        return externalExtensions;
    }
    const std::vector<LNodeRef>& getNodes() const { return graph->layerlessNodes; }
    std::vector<LEdgeRef> getExternalEdges() const;

    LGraphRef graph;
    bool containsRegularNodes = false;
    std::vector<std::shared_ptr<DavRectangle>> rectilinearConvexHull;
    std::vector<std::shared_ptr<InternalUnionExternalExtension>> externalExtensions;
};

class InternalConnectedComponents {
public:
    const std::vector<std::shared_ptr<InternalComponent>>& getComponents() const {
        return components;
    }
    bool isContainsExternalExtensions() const { return containsExternalPorts; }

    std::vector<std::shared_ptr<InternalComponent>> components;
    bool containsExternalPorts = false;
};

/// One external edge and the end of it that is an external port.
class InternalExternalExtension {
public:
    explicit InternalExternalExtension(LEdgeRef edge);
    Direction getDirection() const { return portSideToDirection(externalPortSide); }

    LEdgeRef edge;
    LPortRef externalPort;
    PortSide externalPortSide = PortSide::UNDEFINED;
    DavRectangle externalExtension;
    DavRectangle parent;
};

/// The points a component's hull is computed from, with their bounds.
class Hullpoints {
public:
    void addPoint(const Point& p);
    void addKVector(const KVector& v) { addPoint(Point(v.x, v.y)); }
    void addRect(const DavRectangle& r);

    std::vector<Point> points;
    KVector topLeft{std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    KVector bottomRight{-std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()};
};

/// An external edge's route: the segment at the external port and the others.
struct Segments {
    std::vector<std::pair<KVector, KVector>> innerSegments;
    std::pair<KVector, KVector> outerSegment;
};

/// Per side (indexed by the side's raw value), the range of outer segments along the border and
/// the depth of the external-port dummies there.
struct OuterSegments {
    static constexpr double MAX = std::numeric_limits<double>::max();
    std::array<double, 5> minValues{MAX, MAX, MAX, MAX, MAX};
    std::array<double, 5> maxValues{-MAX, -MAX, -MAX, -MAX, -MAX};
    std::array<double, 5> extent{-MAX, -MAX, -MAX, -MAX, -MAX};
};

} // namespace layout
