#pragma once
// Orthogonal routing between two neighbouring layers works on hyper-edge segments: the piece of
// a route that runs along the gap and that all edges of one connected group of ports share.
// Segments are ordered into routing slots across the gap; a dependency asks that its source lie
// in a lower slot than its target. A routing direction strategy says where a port lies along the
// segments and writes the finished routes into the edges.

#include "layoutkernel/core/math/KVector.hpp"
#include "layoutkernel/layered/graph/LGraph.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace layout {

class HyperEdgeSegment;

enum class RoutingDirection { WEST_TO_EAST, NORTH_TO_SOUTH, SOUTH_TO_NORTH };

/// Port positions, gap sides and bend points of one routing direction. The base places every port
/// at 0 on no side and writes nothing.
class BaseRoutingDirectionStrategy {
public:
    virtual ~BaseRoutingDirectionStrategy() = default;

    static std::shared_ptr<BaseRoutingDirectionStrategy> forRoutingDirection(RoutingDirection d);

    virtual double getPortPositionOnHyperNode(const LPort& port) const;
    virtual PortSide getSourcePortSide() const { return PortSide::UNDEFINED; }
    virtual PortSide getTargetPortSide() const { return PortSide::UNDEFINED; }
    virtual void calculateBendPoints(const HyperEdgeSegment& segment, double startPos,
                                     double edgeSpacing);

    /// Records a junction point on the edge where its segment branches, once per point and gap.
    void addJunctionPointIfNecessary(LEdge& edge, const HyperEdgeSegment& segment,
                                     const KVector& point, bool vertical);
    void clearCreatedJunctionPoints() { createdJunctionPoints.clear(); }
    const std::set<std::pair<double, double>>& getCreatedJunctionPoints() const {
        return createdJunctionPoints;
    }

private:
    std::set<std::pair<double, double>> createdJunctionPoints;
};

/// Routes from the east side of the left layer to the west side of the right one; positions are
/// absolute y coordinates and the segments are vertical.
class WestToEastRoutingStrategy : public BaseRoutingDirectionStrategy {
public:
    double getPortPositionOnHyperNode(const LPort& port) const override;
    PortSide getSourcePortSide() const override { return PortSide::EAST; }
    PortSide getTargetPortSide() const override { return PortSide::WEST; }
    void calculateBendPoints(const HyperEdgeSegment& segment, double startPos,
                             double edgeSpacing) override;
};

/// Routes from the south side of nodes above to the north side of nodes below (the edges of
/// south external ports); positions are absolute x coordinates, the segments horizontal and the
/// slots run downwards from the start position.
class NorthToSouthRoutingStrategy : public BaseRoutingDirectionStrategy {
public:
    double getPortPositionOnHyperNode(const LPort& port) const override;
    PortSide getSourcePortSide() const override { return PortSide::SOUTH; }
    PortSide getTargetPortSide() const override { return PortSide::NORTH; }
    void calculateBendPoints(const HyperEdgeSegment& segment, double startPos,
                             double edgeSpacing) override;
};

/// The mirror image: from the north side of nodes below to the south side of nodes above (the
/// edges of north external ports), the slots running upwards from the start position.
class SouthToNorthRoutingStrategy : public BaseRoutingDirectionStrategy {
public:
    double getPortPositionOnHyperNode(const LPort& port) const override;
    PortSide getSourcePortSide() const override { return PortSide::NORTH; }
    PortSide getTargetPortSide() const override { return PortSide::SOUTH; }
    void calculateBendPoints(const HyperEdgeSegment& segment, double startPos,
                             double edgeSpacing) override;
};

enum class DependencyType { REGULAR, CRITICAL };
std::string_view rawValue(DependencyType t);
std::optional<DependencyType> dependencyTypeFromRawValue(std::string_view text);

/// An ordering wish between two segments. It is listed in its source's outgoing and its
/// target's incoming list exactly while it refers to them. Segments are owned by the routing
/// run's segment list, so a dependency refers to them without owning them.
class HyperEdgeSegmentDependency : public std::enable_shared_from_this<HyperEdgeSegmentDependency> {
public:
    static constexpr std::int64_t CRITICAL_DEPENDENCY_WEIGHT = 1;

    HyperEdgeSegmentDependency(DependencyType type, std::int64_t weight)
        : type(type), weight(weight) {}

    static std::shared_ptr<HyperEdgeSegmentDependency>
    createAndAddRegular(HyperEdgeSegment& source, HyperEdgeSegment& target, std::int64_t weight);
    static std::shared_ptr<HyperEdgeSegmentDependency>
    createAndAddCritical(HyperEdgeSegment& source, HyperEdgeSegment& target);

    void setSource(HyperEdgeSegment* newSource);
    void setTarget(HyperEdgeSegment* newTarget);
    void remove();
    void reverse();

    DependencyType getType() const { return type; }
    HyperEdgeSegment* getSource() const { return source; }
    HyperEdgeSegment* getTarget() const { return target; }
    std::int64_t getWeight() const { return weight; }
    std::string toString() const;

private:
    DependencyType type;
    HyperEdgeSegment* source = nullptr;
    HyperEdgeSegment* target = nullptr;
    std::int64_t weight;
};

using DependencyRef = std::shared_ptr<HyperEdgeSegmentDependency>;

class HyperEdgeSegment {
public:
    explicit HyperEdgeSegment(std::shared_ptr<BaseRoutingDirectionStrategy> strategy);
    HyperEdgeSegment();
    HyperEdgeSegment(const HyperEdgeSegment&) = delete;
    HyperEdgeSegment& operator=(const HyperEdgeSegment&) = delete;

    using PortMap = std::unordered_map<const LPort*, HyperEdgeSegment*>;

    /// Adds the port and every port reachable from it through edges.
    void addPortPositions(LPort& port, PortMap& portToSegment);
    /// Inserts value in order unless a value equal in single precision is present.
    static void insertSorted(std::vector<double>& list, double value);

    double getLength() const { return endPosition - startPosition; }
    bool representsHyperedge() const;
    /// The second half of a split, which owns no ports.
    bool isDummy() const { return splitPartner && !splitBy; }
    void recomputeExtent();
    void recomputeExtentFromPositions(const std::vector<double>& positions);
    std::pair<std::unique_ptr<HyperEdgeSegment>, std::unique_ptr<HyperEdgeSegment>>
    simulateSplit() const;
    /// Ends this segment at position and moves its target-side connections to a new partner.
    std::unique_ptr<HyperEdgeSegment> splitAt(double position);

    void appendOutgoingSegmentDependency(const DependencyRef& d) {
        outgoingSegmentDeps.push_back(d);
    }
    void appendIncomingSegmentDependency(const DependencyRef& d) {
        incomingSegmentDeps.push_back(d);
    }
    void removeOutgoingSegmentDependency(const HyperEdgeSegmentDependency* d);
    void removeIncomingSegmentDependency(const HyperEdgeSegmentDependency* d);

    const BaseRoutingDirectionStrategy& strategy() const { return *routingStrategy; }
    std::string toString() const;

    /// Segments compare and hash by `mark` alone. Every segment starts at mark 0 and routing never
    /// changes it, so these treat all segments alike: the routing's maps and sets of segments are
    /// keyed by identity instead, never by these.
    bool operator==(const HyperEdgeSegment& other) const { return mark == other.mark; }
    bool operator<(const HyperEdgeSegment& other) const { return mark < other.mark; }

    std::shared_ptr<BaseRoutingDirectionStrategy> routingStrategy;
    std::vector<LPort*> ports;
    std::int64_t mark = 0;
    std::int64_t routingSlot = 0;
    double startPosition;
    double endPosition;
    std::vector<double> incomingConnectionCoordinates;
    std::vector<double> outgoingConnectionCoordinates;
    std::vector<DependencyRef> outgoingSegmentDeps;
    std::int64_t outDepWeight = 0;
    std::int64_t criticalOutDepWeight = 0;
    std::vector<DependencyRef> incomingSegmentDeps;
    std::int64_t inDepWeight = 0;
    std::int64_t criticalInDepWeight = 0;
    HyperEdgeSegment* splitPartner = nullptr;
    HyperEdgeSegment* splitBy = nullptr;
};

} // namespace layout

template <> struct std::hash<layout::HyperEdgeSegment> {
    std::size_t operator()(const layout::HyperEdgeSegment& segment) const noexcept {
        return std::hash<std::int64_t>{}(segment.mark);
    }
};
