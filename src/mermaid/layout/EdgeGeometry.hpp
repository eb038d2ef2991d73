#pragma once
// Edge end points moved onto the drawn outline of round and pointed node shapes, label positions
// on a path, and the tidying of routes after layout: diagonal steps repaired, nodes of one rank
// snapped to one row, fan-outs and fan-ins bundled through shared junction lines.

#include "mermaid/layout/PositionedRecords.hpp"
#include "mermaid/parse/GraphModel.hpp"

#include <optional>
#include <string>
#include <vector>

namespace mermaid {

using PointList = std::vector<PositionedPointPayload>;

/// How many node boxes the route runs through (past a margin of one unit), its own ends left out.
std::size_t countNodeCrossings(const PointList& points, const std::string& source,
                               const std::string& target,
                               const std::vector<PositionedNodePayload>& nodes);

/// The path with its first (atStart) or last point moved onto the node's drawn outline; box-like
/// shapes and paths of fewer than two points come back unchanged.
PointList clipEndpointToNodeShape(const PointList& points, const PositionedNodePayload& node,
                                  bool atStart);

/// The point of a diamond's outline that keeps one coordinate of end (the one across the
/// arrival), or nothing when end lies beside the diamond.
std::optional<PositionedPointPayload> diamondBorderPoint(PositionedPointPayload end,
                                                         PositionedPointPayload neighbour,
                                                         PositionedPointPayload centre,
                                                         PositionedPointPayload halfSize);

/// The nearest crossing of the ray from neighbour through end with the polygon's sides.
std::optional<PositionedPointPayload> rayPolygonIntersection(const PointList& polygon,
                                                             PositionedPointPayload neighbour,
                                                             PositionedPointPayload end);

/// Where an edge label sits: the middle of the longest segment along the flow, else the middle of
/// the path by length.
PositionedPointPayload labelPositionOnPath(const PointList& points, graph::Direction direction);

/// The path made orthogonal: each diagonal step replaced by a detour through its middle (no
/// channels) or through a channel beside every subgraph box. repairedBefore picks the channel.
/// Returns the points and whether they changed.
std::pair<PointList, bool> repairDiagonalSegments(const PointList& points, double leftChannel,
                                                  double rightChannel, bool hasChannels,
                                                  long long repairedBefore);

/// Snaps unconnected nodes of one rank onto one layer coordinate and moves their edges' end
/// points with them. Nodes closer than 0.6 × layerSpacing along the flow count as one rank. A
/// rank stays where it is when moving it would run a route through another node box or leave an
/// edge's end piece shorter than a unit or turned back (the end moved past the route's first bend),
/// or take a node out of a frame it lies in.
void alignNodeRows(std::vector<PositionedNodePayload>& nodes,
                   std::vector<PositionedEdgePayload>& edges, graph::Direction direction,
                   double layerSpacing, const std::vector<PositionedGroupPayload>& groups = {});

/// Redraws fan-outs and fan-ins of plain edges through a shared junction line halfway between the
/// common node and the nearest partner, kept out of subgraph boxes that do not hold the node.
void bundleFanEdges(std::vector<PositionedEdgePayload>& edges,
                    const std::vector<PositionedNodePayload>& nodes,
                    const std::vector<PositionedGroupPayload>& groups, graph::Direction direction);

/// The junction coordinate moved 12 units in front of the first box around the probe point that
/// does not hold the common node.
double adjustJunctionForGroups(const std::vector<PositionedGroupPayload>& groups,
                               graph::Direction direction, double junction, double centreX,
                               double centreY);

/// Every box that contains the point (borders included), outer boxes before inner ones.
std::vector<const PositionedGroupPayload*>
groupsContaining(const std::vector<PositionedGroupPayload>& groups, double x, double y);

/// The first (isStart) or last point of an edge moved onto a diamond's outline by projection
/// along one axis; other shapes are left alone.
std::vector<graph::Point> clipEdgeToShape(const std::vector<graph::Point>& points,
                                          const graph::PositionedNode& node, bool isStart);

/// Moves the pieces of routes that run through a frame's title aside: an upright piece past the
/// title's side where its ends allow, else the level piece before it past the title's band, so
/// the line enters the frame beside the title or below the band. A route stays as it is where
/// every move would cross another node or pass more frame borders.
void keepFrameTitlesClear(std::vector<PositionedEdgePayload>& edges,
                          const std::vector<PositionedNodePayload>& nodes,
                          const std::vector<PositionedGroupPayload>& groups);

} // namespace mermaid
