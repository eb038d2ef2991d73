/*
 * Gives every component graph a place in one shared coordinate system, translates its contents
 * there and hands its nodes to a single target graph. A combine empties the target's node list,
 * takes over the first component's properties, places the components, optionally compacts them and
 * moves the nodes last. Placing changes coordinates through offsetGraph, while a component's own
 * offset field holds a translation still to be applied, which moveGraph adds at the end. The row
 * placers share one combine and differ in placeComponents. The group placers collect components in
 * componentGroups, arrange each group around a centre and end in a common finish step.
 */
#include "layoutkernel/layered/components/GraphPlacers.hpp"

#include "layoutkernel/core/CoreOptions.hpp"
#include "layoutkernel/layered/components/ComponentsCompactor.hpp"
#include "layoutkernel/layered/graph/LGraphUtil.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include <algorithm>
#include <cmath>

namespace layout {

namespace {

double spacingOf(const LGraph& graph) {
    return graph.getProperty(LayeredOptions::SPACING_COMPONENT_COMPONENT).value_or(20.0);
}

bool compactionWanted(const LGraph& graph) {
    return graph.getProperty(LayeredOptions::COMPACTION_CONNECTED_COMPONENTS).value_or(false);
}

void runCompaction(const std::vector<LGraphRef>& components, LGraph& target, double spacing) {
    ComponentsCompactor compactor;
    compactor.compact(components, *target.size, spacing);
    // Each component gets its own vector with the same value, so changing one offset later cannot
    // shift another component. The offset takes effect only when moveGraph adds it.
    for (const auto& component : components)
        component->offset = std::make_shared<KVector>(compactor.getOffset());
    *target.size = compactor.getGraphSize();
}

} // namespace

void AbstractGraphPlacer::combine(const std::vector<LGraphRef>&, LGraph&) {}

void AbstractGraphPlacer::moveGraphs(LGraph& destination, const std::vector<LGraphRef>& sources,
                                     double offsetx, double offsety) {
    for (const auto& source : sources)
        moveGraph(destination, *source, offsetx, offsety);
}

// The nodes are appended to the destination but stay in the source's list too, and the source's
// offset is not reset. A second call for the same source would therefore append the nodes again
// and translate them twice.
void AbstractGraphPlacer::moveGraph(LGraph& destination, LGraph& source, double offsetx,
                                    double offsety) {
    // With a source offset of (5, 0) and an offsetx of 10, the contents move by 15. The source's
    // offset must be set, as it is dereferenced here.
    double dx = offsetx + source.offset->x, dy = offsety + source.offset->y;
    LGraphUtil::offsetGraph(source, dx, dy);
    for (const auto& node : source.layerlessNodes) {
        destination.layerlessNodes.push_back(node);
        node->setGraph(&destination);
    }
}

void AbstractGraphPlacer::offsetGraphs(const std::vector<LGraphRef>& graphs, double offsetx,
                                       double offsety) {
    for (const auto& graph : graphs)
        offsetGraph(*graph, offsetx, offsety);
}

void AbstractGraphPlacer::offsetGraph(LGraph& graph, double offsetx, double offsety) {
    LGraphUtil::offsetGraph(graph, offsetx, offsety);
}

// A single component skips placement and compaction and passes on its properties, padding and size
// as they are. Several components are laid out in rows and the size follows from the rows.
void SimpleRowGraphPlacer::combine(const std::vector<LGraphRef>& received, LGraph& target) {
    if (received.size() == 1) {
        LGraph& c = *received.front();
        // The only component can be the target itself. Clearing the target's list below would then
        // drop the very nodes that are to be kept.
        if (&c == &target)
            return;
        target.layerlessNodes.clear();
        moveGraph(target, c, 0, 0);
        target.copyProperties(c);
        target.padding->copy(*c.padding);
        target.size->set(*c.size);
        return;
    }
    if (received.empty()) {
        target.layerlessNodes.clear();
        target.size->set(0, 0);
        return;
    }
    // Sorting works on a copy because the received list is const and belongs to the caller.
    std::vector<LGraphRef> components = received;
    sortComponents(components, target);
    // Read after sorting, so the properties come from the component that is placed first.
    const LGraph& first = *components.front();
    target.layerlessNodes.clear();
    target.copyProperties(first);
    double maxWidth = 0, area = 0;
    for (const auto& c : components) {
        maxWidth = std::max(maxWidth, c->size->x);
        area += c->size->x * c->size->y;
    }
    // Ratio and spacing are read from the target after copyProperties, so what the first component
    // brings along counts here.
    double aspectRatio = target.getProperty(LayeredOptions::ASPECT_RATIO).value_or(1.6);
    // A row is never narrower than the widest component, so each one fits at least into a row of
    // its own. Sizes 100x100 and 300x100 give an area of 40000, a root of 200 and, at a ratio of
    // 1.6, a width of 320, which beats the widest component's 300.
    double maxRowWidth = std::max(maxWidth, std::sqrt(area) * aspectRatio);
    double spacing = spacingOf(target);
    placeComponents(components, target, maxRowWidth, spacing);
    if (compactionWanted(first))
        runCompaction(components, target, spacing);
    // Placement has already translated the contents and zeroed the offsets, so without compaction
    // this only hands over the nodes. After compaction it also applies the offset that
    // runCompaction stored.
    for (const auto& c : components)
        moveGraph(target, *c, 0, 0);
}

void SimpleRowGraphPlacer::sortComponents(std::vector<LGraphRef>&, LGraph&) {}

// Fills rows from left to right and breaks when the next component would cross maxRowWidth. With a
// limit of 320, spacing 20 and sizes 100x100 and 300x100, the second would end at 420, so it goes
// to (0, 120) and the target becomes 300x220.
void SimpleRowGraphPlacer::placeComponents(const std::vector<LGraphRef>& components, LGraph& target,
                                           double maxRowWidth, double s) {
    double xPos = 0, yPos = 0, highestBox = 0, broadestRow = s;
    for (const auto& g : components) {
        double w = g->size->x, h = g->size->y;
        // The comparison is strict, so a component that ends exactly on the limit stays in the
        // row. The gap behind the last component of a row counts in xPos but not in the row's
        // width.
        if (maxRowWidth < xPos + w) {
            xPos = 0;
            yPos += s + highestBox;
            highestBox = 0;
        }
        // The component's own offset is folded into the translation and then zeroed; left in
        // place, moveGraph would apply it a second time.
        offsetGraph(*g, xPos + g->offset->x, yPos + g->offset->y);
        g->offset->set(0, 0);
        highestBox = std::max(highestBox, h);
        broadestRow = std::max(broadestRow, xPos + w);
        xPos += s + w;
    }
    target.size->set(broadestRow, yPos + highestBox);
}

// Port sides decide the breaks here, besides the row width. A component with a western side starts
// a new row, and so does the one after a component with an eastern side, which keeps the space
// beside both free towards their border.
void ModelOrderRowGraphPlacer::placeComponents(const std::vector<LGraphRef>& components,
                                               LGraph& target, double maxRowWidth, double s) {
    double xPos = 0, yPos = 0, highestBox = 0, broadestRow = s, rowStart = 0;
    const LGraph* previous = nullptr;
    for (const auto& g : components) {
        double w = g->size->x, h = g->size->y;
        PortSideSet sides = externalPortConnections(*g);
        bool previousEast = previous && externalPortConnections(*previous).contains(PortSide::EAST);
        // The width limit does not break the row for a northern component, since its x comes from
        // the broadest row and not from the position in the current one.
        if (sides.contains(PortSide::WEST) || previousEast ||
            (maxRowWidth < xPos + w && !sides.contains(PortSide::NORTH))) {
            xPos = rowStart;
            yPos += s + highestBox;
            highestBox = 0;
        }
        // A northern component goes to the right of everything placed so far, so nothing lies
        // above it. With a broadest row of 100 and spacing 20 it starts at 120.
        double x = sides.contains(PortSide::NORTH) ? s + broadestRow : xPos;
        offsetGraph(*g, x + g->offset->x, yPos + g->offset->y);
        g->offset->set(0, 0);
        broadestRow = std::max(broadestRow, x + w);
        // Later rows start to the right of a southern component, which keeps the strip below it
        // free. One at x 0 with width 100 and spacing 20 moves the row start to 120.
        if (sides.contains(PortSide::SOUTH))
            rowStart = std::max(rowStart, s + x + w);
        highestBox = std::max(highestBox, h);
        // Continues from x and not from xPos, because a northern component may have jumped to the
        // right.
        xPos = x + s + w;
        previous = g.get();
    }
    target.size->set(broadestRow, yPos + highestBox);
}

// First fit: the groups are asked in the order they were created, and a new one is opened only
// when none accepts the component. A late component can thus join an early group.
void ComponentGroupGraphPlacer::addComponent(const LGraphRef& component) {
    for (auto& group : componentGroups)
        if (group->add(component))
            return;
    auto group = std::make_unique<ComponentGroup>();
    group->add(component);
    componentGroups.push_back(std::move(group));
}

// The returned width includes a gap behind the last component, so bands can be put side by side
// without adding spacing. Widths 100 and 50 with spacing 20 give 190. Own offsets are not looked
// at here; finish deals with them.
KVector
ComponentGroupGraphPlacer::placeComponentsHorizontally(const std::vector<LGraphRef>& components,
                                                       double s) {
    double x = 0, maxH = 0;
    for (const auto& c : components) {
        offsetGraph(*c, x, 0);
        x += s + c->size->x;
        maxH = std::max(maxH, c->size->y);
    }
    // Only a band with some height gets the gap, so an empty one returns (0, 0) and takes no room
    // in the grid.
    return KVector(x, maxH > 0 ? maxH + s : maxH);
}

// The same arrangement with the axes swapped: the gap is part of the height, and of the width when
// that is above zero.
KVector
ComponentGroupGraphPlacer::placeComponentsVertically(const std::vector<LGraphRef>& components,
                                                     double s) {
    double y = 0, maxW = 0;
    for (const auto& c : components) {
        offsetGraph(*c, 0, y);
        y += s + c->size->y;
        maxW = std::max(maxW, c->size->x);
    }
    return KVector(maxW > 0 ? maxW + s : maxW, y);
}

KVector ComponentGroupGraphPlacer::placeComponentsInRows(const std::vector<LGraphRef>& components,
                                                         double s) {
    // The ratio below is read from the first component, which an empty list does not have.
    if (components.empty())
        return KVector(0, 0);
    double maxW = 0, area = 0;
    for (const auto& c : components) {
        maxW = std::max(maxW, c->size->x);
        area += c->size->x * c->size->y;
    }
    double ratio = components.front()->getProperty(LayeredOptions::ASPECT_RATIO).value_or(1.0);
    double rowW = std::max(maxW, std::sqrt(area) * ratio);
    double xPos = 0, yPos = 0, rowH = 0, broadest = s;
    for (const auto& c : components) {
        double w = c->size->x, h = c->size->y;
        if (rowW < xPos + w) {
            yPos += s + rowH;
            rowH = 0;
            xPos = 0;
        }
        offsetGraph(*c, xPos, yPos);
        broadest = std::max(broadest, xPos + w);
        rowH = std::max(rowH, h);
        xPos += s + w;
    }
    return KVector(s + broadest, s + yPos + rowH);
}

// First each band is arranged on its own from (0, 0), which yields the sizes; only then can the
// bands be moved to their cells. The cells form three columns and three rows, with an extra column
// for NS between left and middle and an extra row for EW between top and middle.
KVector ComponentGroupGraphPlacer::placeComponents(const ComponentGroup& group, double s) {
    struct Band {
        const char* letters;
        int arrangement; // 0 rows, 1 horizontally, 2 vertically
        std::vector<LGraphRef> components;
        KVector size;
    };
    auto sides = [](std::string_view letters) {
        PortSideSet set;
        for (char c : letters)
            set.insert(c == 'N'   ? PortSide::NORTH
                       : c == 'E' ? PortSide::EAST
                       : c == 'S' ? PortSide::SOUTH
                                  : PortSide::WEST);
        return set;
    };
    // The side sets in the order they are arranged.
    std::vector<Band> bands = {
        {"", 0, {}, {}},    {"N", 1, {}, {}},   {"S", 1, {}, {}},   {"W", 2, {}, {}},
        {"E", 2, {}, {}},   {"NW", 1, {}, {}},  {"NE", 1, {}, {}},  {"SW", 1, {}, {}},
        {"ES", 1, {}, {}},  {"EW", 2, {}, {}},  {"NS", 1, {}, {}},  {"NEW", 1, {}, {}},
        {"ESW", 1, {}, {}}, {"NSW", 2, {}, {}}, {"NES", 2, {}, {}}, {"NESW", 1, {}, {}}};
    // The result is used without a check for a miss, so letters must be spelled exactly as in the
    // list: ES is found, SE is not.
    auto band = [&](std::string_view letters) -> Band& {
        return *std::find_if(bands.begin(), bands.end(),
                             [&](const Band& b) { return letters == b.letters; });
    };
    for (Band& b : bands) {
        b.components = group.getComponents(sides(b.letters));
        b.size = b.arrangement == 0   ? placeComponentsInRows(b.components, s)
                 : b.arrangement == 1 ? placeComponentsHorizontally(b.components, s)
                                      : placeComponentsVertically(b.components, s);
    }
    auto w = [&](std::string_view l) { return band(l).size.x; };
    auto h = [&](std::string_view l) { return band(l).size.y; };
    // A column is as wide as its widest band and a row as high as its highest. NEW and ESW are
    // left out of the widths, and NSW and NES out of the heights they span; they count in the
    // total size instead.
    double leftW = std::max({w("W"), w("NW"), w("SW"), w("NSW")});
    double midW = std::max({w(""), w("N"), w("S"), w("NESW")});
    double rightW = std::max({w("NE"), w("E"), w("ES"), w("NES")});
    double topH = std::max({h("N"), h("NW"), h("NE"), h("NEW")});
    double midH = std::max({h(""), h("W"), h("E"), h("NESW")});
    double bottomH = std::max({h("S"), h("SW"), h("ES"), h("ESW")});
    // With a left column of 60 and an NS band of 40 the middle starts at 100; a middle 200 wide
    // puts the right column at 300. The gaps are already inside the band sizes.
    double xm = leftW + w("NS"), ym = topH + h("EW");
    double xr = xm + midW, yb = ym + midH;
    struct Move {
        const char* letters;
        double x, y;
    };
    // NW, NEW and NSW are absent because they belong at the origin, where the arrangement has
    // already put them.
    for (const Move& m : {Move{"", xm, ym}, Move{"NESW", xm, ym}, Move{"N", xm, 0},
                          Move{"S", xm, yb}, Move{"W", 0, ym}, Move{"E", xr, ym}, Move{"NE", xr, 0},
                          Move{"SW", 0, yb}, Move{"ES", xr, yb}, Move{"EW", 0, topH},
                          Move{"NS", leftW, 0}, Move{"ESW", 0, yb}, Move{"NES", xr, 0}})
        offsetGraphs(band(m.letters).components, m.x, m.y);
    // A spanning band can be larger than the grid. Columns adding up to 300 next to a NEW band of
    // 350 give a width of 350.
    return KVector(std::max({leftW + w("NS") + midW + rightW, w("EW"), w("NEW"), w("ESW")}),
                   std::max({topH + h("EW") + midH + bottomH, h("NS"), h("NSW"), h("NES")}));
}

void ComponentGroupGraphPlacer::finish(const std::vector<LGraphRef>& components, LGraph& target,
                                       double s) {
    const LGraph& first = *components.front();
    if (compactionWanted(first) &&
        first.getProperty(CoreOptions::EDGE_ROUTING) == EdgeRouting::ORTHOGONAL) {
        // Own offsets go into the coordinates before compaction, and the set call below replaces
        // them with the compactor's offset, so moveGraph adds only the latter. Without compaction
        // the own offsets stay and moveGraph applies them.
        for (const auto& c : components)
            offsetGraph(*c, c->offset->x, c->offset->y);
        ComponentsCompactor compactor;
        compactor.compact(components, *target.size, s);
        for (const auto& c : components)
            c->offset->set(compactor.getOffset());
        target.size->set(compactor.getGraphSize());
    }
    // Going through the groups makes the nodes reach the target in group order, which can differ
    // from the order of the components.
    for (const auto& group : componentGroups)
        for (const auto& c : group->getComponents())
            moveGraph(target, *c, 0, 0);
    // The groups belong to this combine only. Kept, they would hold the components, whose origin
    // is the laid-out kernel node, which holds its algorithm and so this placer: a cycle that
    // never frees the graphs.
    componentGroups.clear();
}

// Groups are lined up along a diagonal, each starting at the lower right corner of the one before,
// so they share neither columns nor rows.
void ComponentGroupGraphPlacer::combine(const std::vector<LGraphRef>& components, LGraph& target) {
    componentGroups.clear();
    target.layerlessNodes.clear();
    if (components.empty()) {
        target.size->set(0, 0);
        return;
    }
    const LGraph& first = *components.front();
    target.copyProperties(first);
    for (const auto& c : components)
        addComponent(c);
    double s = spacingOf(first);
    double x = 0, y = 0;
    for (const auto& group : componentGroups) {
        KVector size = placeComponents(*group, s);
        offsetGraphs(group->getComponents(), x, y);
        x += size.x;
        y += size.y;
    }
    // Group sizes end with a gap, which is taken off once at the outer edge. Sizes (120, 70) and
    // (80, 50) with spacing 20 give (180, 100).
    target.size->set(x - s, y - s);
    finish(components, target, s);
}

void ComponentGroupModelOrderGraphPlacer::combine(const std::vector<LGraphRef>& components,
                                                  LGraph& target) {
    componentGroups.clear();
    target.layerlessNodes.clear();
    if (components.empty()) {
        target.size->set(0, 0);
        return;
    }
    const LGraph& first = *components.front();
    target.copyProperties(first);
    for (const auto& c : components) {
        // Only the last group is asked, so a group holds a run of consecutive components and the
        // received order survives. ComponentGroupGraphPlacer would offer the component to earlier
        // groups as well.
        if (!componentGroups.empty())
            if (auto* last = dynamic_cast<ModelOrderComponentGroup*>(componentGroups.back().get()))
                if (last->add(c))
                    continue;
        auto group = std::make_unique<ModelOrderComponentGroup>();
        group->add(c);
        componentGroups.push_back(std::move(group));
    }
    double s = spacingOf(first);
    // An undefined direction lays groups out as a rightward layout does, so they still advance.
    Direction dir = target.getProperty(CoreOptions::DIRECTION).value_or(Direction::RIGHT);
    bool horizontal = dir != Direction::DOWN && dir != Direction::UP;
    double x = 0, y = 0, maxX = 0, maxY = 0, lastEndX = 0, southEndX = 0, lastEndY = 0,
           eastEndY = 0;
    // In a horizontal layout y grows with every group, while x depends on the port sides. A group
    // with a northern side starts where the previous group ended, the others start right of the
    // last southern group. After a first group of (120, 70) with a southern side, one without a
    // northern side goes to (120, 70); had the first no southern side, it would go to (0, 70).
    // Vertical layouts swap the axes and use west and east.
    for (const auto& g : componentGroups) {
        if (horizontal)
            x = g->hasSide(PortSide::NORTH) ? lastEndX : southEndX;
        else
            y = g->hasSide(PortSide::WEST) ? lastEndY : eastEndY;
        KVector size = placeComponents(*g, s);
        offsetGraphs(g->getComponents(), x, y);
        if (horizontal) {
            lastEndX = x + size.x;
            maxX = std::max(maxX, lastEndX);
            if (g->hasSide(PortSide::SOUTH))
                southEndX = x + size.x;
            y += size.y;
            maxY = std::max(maxY, y);
            lastEndY = y;
        } else {
            lastEndY = y + size.y;
            maxY = std::max(maxY, lastEndY);
            if (g->hasSide(PortSide::EAST))
                eastEndY = y + size.y;
            x += size.x;
            maxX = std::max(maxX, x);
            lastEndX = x;
        }
    }
    target.size->set(maxX - s, maxY - s);
    finish(components, target, s);
}

} // namespace layout
