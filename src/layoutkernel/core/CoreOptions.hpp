/*
 * Gathers the core options as typed constants, each pairing a string id with a value type and, for
 * many, a default, so that code refers to an option by its constant instead of repeating the id.
 * The members are inline statics, so all source files that include the header share one object per
 * option. Options built from an id alone pass no default to Property. Flag-set options start from
 * raw bits and enumeration options from a named case, both using the types of the core
 * enumerations.
 */
#pragma once
// The catalogue of core layout options: one property per option id with its default.

#include "layoutkernel/core/CoreEnums.hpp"
#include "layoutkernel/core/LayoutAlgorithmData.hpp"
#include "layoutkernel/core/Property.hpp"
#include "layoutkernel/core/math/KVectorChain.hpp"
#include "layoutkernel/core/math/Spacing.hpp"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

namespace layout {

/// The core options. Object-valued defaults (paddings, margins, the minimum node size) are single
/// shared objects: copy one before changing it.
class CoreOptions {
public:
    // Everything here is static, so an instance would have no use.
    CoreOptions() = delete;

    // clang-format off
    static inline const Property<std::string> ALGORITHM{"org.zeroduz.dav.algorithm"};
    // Passes no default, so no algorithm data object is created here.
    static inline const Property<std::shared_ptr<LayoutAlgorithmData>> RESOLVED_ALGORITHM{"org.zeroduz.dav.resolvedAlgorithm"};
    static inline const Property<Direction> DIRECTION{"org.zeroduz.dav.direction", Direction::UNDEFINED};
    static inline const Property<Alignment> ALIGNMENT{"org.zeroduz.dav.alignment", Alignment::automatic};
    static inline const Property<double> ASPECT_RATIO{"org.zeroduz.dav.aspectRatio", 0.0};
    static inline const Property<bool> NO_LAYOUT{"org.zeroduz.dav.noLayout", false};
    // 1.0 is the neutral factor: multiplying by it leaves a size as it is.
    static inline const Property<double> SCALE_FACTOR{"org.zeroduz.dav.scaleFactor", 1.0};
    static inline const Property<bool> ANIMATE{"org.zeroduz.dav.animate", true};
    static inline const Property<bool> PROGRESS_BAR{"org.zeroduz.dav.progressBar", false};
    static inline const Property<bool> ZOOM_TO_FIT{"org.zeroduz.dav.zoomToFit", false};
    static inline const Property<bool> LAYOUT_ANCESTORS{"org.zeroduz.dav.layoutAncestors", false};
    static inline const Property<bool> INTERACTIVE_LAYOUT{"org.zeroduz.dav.interactive", false};
    static inline const Property<HierarchyHandling> HIERARCHY_HANDLING{"org.zeroduz.dav.hierarchyHandling", HierarchyHandling::inherit};
    // One of the boolean options that default to true, like ANIMATE and
    // PORT_LABELS_TREAT_AS_GROUP; switching it off takes an explicit false.
    static inline const Property<bool> SEPARATE_CONNECTED_COMPONENTS{"org.zeroduz.dav.separateConnectedComponents", true};
    // make_shared runs once, when the constant is initialized. The Property is const but the
    // pointee is not, so the compiler does not stop a write through the pointer. Copying the
    // shared_ptr copies only the handle; a private padding needs a new DavPadding made from the
    // pointed-to one.
    static inline const Property<std::shared_ptr<DavPadding>> PADDING{"org.zeroduz.dav.padding", std::make_shared<DavPadding>()};
    static inline const Property<double> SPACING_NODE_NODE{"org.zeroduz.dav.spacing.nodeNode", 20.0};
    static inline const Property<double> SPACING_EDGE_EDGE{"org.zeroduz.dav.spacing.edgeEdge", 10.0};
    static inline const Property<double> SPACING_EDGE_NODE{"org.zeroduz.dav.spacing.edgeNode", 10.0};
    static inline const Property<double> SPACING_PORT_PORT{"org.zeroduz.dav.spacing.portPort", 10.0};
    static inline const Property<double> SPACING_LABEL_LABEL{"org.zeroduz.dav.spacing.labelLabel", 0.0};
    static inline const Property<double> SPACING_LABEL_NODE{"org.zeroduz.dav.spacing.labelNode", 5.0};
    static inline const Property<double> SPACING_LABEL_PORT_HORIZONTAL{"org.zeroduz.dav.spacing.labelPortHorizontal", 1.0};
    static inline const Property<double> SPACING_LABEL_PORT_VERTICAL{"org.zeroduz.dav.spacing.labelPortVertical", 1.0};
    // Unlike MARGINS, which also holds a DavMargin pointer, this option is given no default
    // object.
    static inline const Property<std::shared_ptr<DavMargin>> SPACING_PORTS_SURROUNDING{"org.zeroduz.dav.spacing.portsSurrounding"};
    // Typed as Value, so the declaration does not fix which kind of content it carries.
    static inline const Property<Value> SPACING_INDIVIDUAL{"org.zeroduz.dav.spacing.individual"};
    // The empty set, raw 0, which equals SizeConstraint::fixed(): by default neither ports, labels
    // nor a minimum size is among the constraints.
    static inline const Property<SizeConstraint> NODE_SIZE_CONSTRAINTS{"org.zeroduz.dav.nodeSize.constraints", SizeConstraint{}};
    static inline const Property<std::shared_ptr<KVector>> NODE_SIZE_MINIMUM{"org.zeroduz.dav.nodeSize.minimum", std::make_shared<KVector>()};
    // Starts with one flag set, raw 1. Assigning a new set replaces it, so include
    // defaultMinimumSize() again if it should stay, for example 1 | 4 = 5 together with
    // computePadding().
    static inline const Property<SizeOptions> NODE_SIZE_OPTIONS{"org.zeroduz.dav.nodeSize.options", SizeOptions::defaultMinimumSize()};
    static inline const Property<bool> NODE_SIZE_FIXED_GRAPH_SIZE{"org.zeroduz.dav.nodeSize.fixedGraphSize", false};
    // Raw 0, the same as NodeLabelPlacement::fixed(), so the default names neither inside nor
    // outside.
    static inline const Property<NodeLabelPlacement> NODE_LABELS_PLACEMENT{"org.zeroduz.dav.nodeLabels.placement", NodeLabelPlacement{}};
    // A separate object from the default of PADDING, constructed with 5.0; the two do not share
    // state.
    static inline const Property<std::shared_ptr<DavPadding>> NODE_LABELS_PADDING{"org.zeroduz.dav.nodeLabels.padding", std::make_shared<DavPadding>(5.0)};
    static inline const Property<PortConstraints> PORT_CONSTRAINTS{"org.zeroduz.dav.portConstraints", PortConstraints::undefined};
    // Check for UNDEFINED before inserting this into a PortSideSet: it would set bit 0 and make
    // the set non-empty without naming a real side.
    static inline const Property<PortSide> PORT_SIDE{"org.zeroduz.dav.port.side", PortSide::UNDEFINED};
    static inline const Property<double> PORT_BORDER_OFFSET{"org.zeroduz.dav.port.borderOffset", 0.0};
    // The braces give the literal the property's exact type instead of int.
    // TOPDOWN_SIZE_CATEGORIES and its weight option do the same.
    static inline const Property<std::int64_t> PORT_INDEX{"org.zeroduz.dav.port.index", std::int64_t{0}};
    static inline const Property<std::shared_ptr<KVector>> PORT_ANCHOR{"org.zeroduz.dav.port.anchor"};
    // Raw 0 again, and with neither inside nor outside set it is the case
    // PortLabelPlacement::isFixed describes as true.
    static inline const Property<PortLabelPlacement> PORT_LABELS_PLACEMENT{"org.zeroduz.dav.portLabels.placement", PortLabelPlacement{}};
    static inline const Property<bool> PORT_LABELS_NEXT_TO_PORT_IF_POSSIBLE{"org.zeroduz.dav.portLabels.nextToPortIfPossible", false};
    static inline const Property<bool> PORT_LABELS_TREAT_AS_GROUP{"org.zeroduz.dav.portLabels.treatAsGroup", true};
    static inline const Property<PortAlignment> PORT_ALIGNMENT_DEFAULT{"org.zeroduz.dav.portAlignment.default", PortAlignment::distributed};
    // The four side options carry no default of their own; only PORT_ALIGNMENT_DEFAULT names one,
    // distributed.
    static inline const Property<PortAlignment> PORT_ALIGNMENT_NORTH{"org.zeroduz.dav.portAlignment.north"};
    static inline const Property<PortAlignment> PORT_ALIGNMENT_SOUTH{"org.zeroduz.dav.portAlignment.south"};
    static inline const Property<PortAlignment> PORT_ALIGNMENT_EAST{"org.zeroduz.dav.portAlignment.east"};
    static inline const Property<PortAlignment> PORT_ALIGNMENT_WEST{"org.zeroduz.dav.portAlignment.west"};
    static inline const Property<EdgeRouting> EDGE_ROUTING{"org.zeroduz.dav.edgeRouting", EdgeRouting::UNDEFINED};
    static inline const Property<EdgeType> EDGE_TYPE{"org.zeroduz.dav.edgeType", EdgeType::none};
    static inline const Property<EdgeLabelPlacement> EDGE_LABELS_PLACEMENT{"org.zeroduz.dav.edgeLabels.placement", EdgeLabelPlacement::center};
    static inline const Property<bool> EDGE_LABELS_INLINE{"org.zeroduz.dav.edgeLabels.inline", false};
    // No empty chain is supplied as a default, in contrast to the paddings and margins, which
    // start with an object.
    static inline const Property<std::shared_ptr<KVectorChain>> JUNCTION_POINTS{"org.zeroduz.dav.junctionPoints"};
    static inline const Property<bool> COMMENT_BOX{"org.zeroduz.dav.commentBox", false};
    static inline const Property<bool> HYPERNODE{"org.zeroduz.dav.hypernode", false};
    static inline const Property<std::shared_ptr<DavMargin>> MARGINS{"org.zeroduz.dav.margins", std::make_shared<DavMargin>()};
    static inline const Property<bool> INSIDE_SELF_LOOPS_ACTIVATE{"org.zeroduz.dav.insideSelfLoops.activate", false};
    static inline const Property<bool> INSIDE_SELF_LOOPS_YO{"org.zeroduz.dav.insideSelfLoops.yo", false};
    // With raw 0, both vertical() and horizontal() are empty, so the default prefers no side on
    // either axis.
    static inline const Property<ContentAlignment> CONTENT_ALIGNMENT{"org.zeroduz.dav.contentAlignment", ContentAlignment{}};
    static inline const Property<EdgeCoords> JSON_EDGE_COORDS{"org.zeroduz.dav.json.edgeCoords"};
    static inline const Property<ShapeCoords> JSON_SHAPE_COORDS{"org.zeroduz.dav.json.shapeCoords"};
    static inline const Property<bool> TOPDOWN_LAYOUT{"org.zeroduz.dav.topdownLayout", false};
    static inline const Property<TopdownNodeTypes> TOPDOWN_NODE_TYPE{"org.zeroduz.dav.topdown.nodeType"};
    static inline const Property<double> TOPDOWN_SCALE_FACTOR{"org.zeroduz.dav.topdown.scaleFactor", 1.0};
    // The largest finite double, so taking the minimum of this cap and a finite scale leaves the
    // scale unchanged. A lower cap takes effect as soon as it is set: with 1.0, a scale of 2.5
    // would be limited to 1.0.
    static inline const Property<double> TOPDOWN_SCALE_CAP{"org.zeroduz.dav.topdown.scaleCap", std::numeric_limits<double>::max()};
    static inline const Property<double> TOPDOWN_HIERARCHICAL_NODE_WIDTH{"org.zeroduz.dav.topdown.hierarchicalNodeWidth", 200.0};
    static inline const Property<double> TOPDOWN_HIERARCHICAL_NODE_ASPECT_RATIO{"org.zeroduz.dav.topdown.hierarchicalNodeAspectRatio", 1.4142135623730951};
    // Also a plain Value rather than a Property<TopdownSizeApproximator>, so the compiler does not
    // restrict it to the cases of that enumeration.
    static inline const Property<Value> TOPDOWN_SIZE_APPROXIMATOR{"org.zeroduz.dav.topdown.sizeApproximator"};
    static inline const Property<std::int64_t> TOPDOWN_SIZE_CATEGORIES{"org.zeroduz.dav.topdown.sizeCategories", std::int64_t{4}};
    static inline const Property<std::int64_t> TOPDOWN_SIZE_CATEGORIES_HIERARCHICAL_NODE_WEIGHT{"org.zeroduz.dav.topdown.sizeCategories.hierarchicalNodeWeight", std::int64_t{50}};
    // Width and height are independent options, each starting at 0.0; setting one does not touch
    // the other.
    static inline const Property<double> CHILD_AREA_WIDTH{"org.zeroduz.dav.childAreaWidth", 0.0};
    static inline const Property<double> CHILD_AREA_HEIGHT{"org.zeroduz.dav.childAreaHeight", 0.0};
    // clang-format on
};

} // namespace layout
