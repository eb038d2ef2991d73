/*
 * Decides which components may share a group. The sides of a component's external ports pick a row
 * in a conflict table, and the component is refused when the group already holds one of the side
 * sets in that row. add asks canAdd and then calls store, which files the component under its side
 * set without checking anything itself. The model order variant consults a second table as well
 * and also records the order in which components were accepted.
 */
#include "layoutkernel/layered/components/ComponentGroup.hpp"

#include <algorithm>
#include <string_view>

namespace layout {

namespace {

// Side sets written with the letters N, E, S and W; "" is the empty set.
PortSideSet sidesOf(std::string_view letters) {
    PortSideSet set;
    // Any letter other than N, E and S becomes WEST, so the rows must use just these four letters.
    for (char c : letters)
        set.insert(c == 'N'   ? PortSide::NORTH
                   : c == 'E' ? PortSide::EAST
                   : c == 'S' ? PortSide::SOUTH
                              : PortSide::WEST);
    return set;
}

using Table = std::map<unsigned, std::vector<PortSideSet>>;

Table table(
    std::initializer_list<std::pair<std::string_view, std::vector<std::string_view>>> rows) {
    Table t;
    for (const auto& [key, blockers] : rows) {
        // The key is the bits of the set, so the order of letters does not matter: "ES" and "SE"
        // would fill the same row.
        auto& list = t[sidesOf(key).bits];
        for (auto b : blockers)
            list.push_back(sidesOf(b));
    }
    return t;
}

} // namespace

const Table& ComponentGroup::constraints() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The relation is symmetric: N lists NEW and NEW lists N, so either one blocks the
    // other whichever came first. A change to one row needs the matching change in the other.
    static const Table t = table({
        {"", {"NESW"}},
        {"N", {"NEW", "NESW"}},
        {"E", {"NES", "NESW"}},
        {"S", {"ESW", "NESW"}},
        {"W", {"NSW", "NESW"}},
        {"NE", {"NE", "NES", "NEW"}},
        {"NS", {"EW", "NEW", "ESW", "NESW"}},
        {"NW", {"NW", "NEW", "NSW"}},
        {"ES", {"ES", "NES", "ESW"}},
        {"EW", {"NS", "NES", "NSW", "NESW"}},
        {"SW", {"SW", "NSW", "ESW"}},
        {"NES", {"E", "NE", "ES", "EW", "NES", "NEW", "ESW", "NESW"}},
        {"NEW", {"N", "NE", "NS", "NW", "NES", "NEW", "NSW", "NESW"}},
        {"NSW", {"W", "NW", "EW", "SW", "NEW", "NSW", "ESW", "NESW"}},
        {"ESW", {"S", "NS", "ES", "SW", "NES", "NSW", "ESW", "NESW"}},
        {"NESW", {"", "N", "E", "S", "W", "NS", "EW", "NES", "NEW", "NSW", "ESW", "NESW"}},
    });
    return t;
}

const Table& ModelOrderComponentGroup::modelOrderConstraints() {
    // This table is directional. The empty set lists E, but E does not list the empty set: a
    // component without external ports may not follow an E component, while the reverse order is
    // allowed. ES and ESW have no row, so for them the base table alone decides.
    static const Table t = table({
        {"", {"E", "S", "ES", "SW", "NES", "ESW"}},
        {"N", {"", "E", "S", "W", "NE", "ES", "EW", "SW", "NES", "NSW", "ESW"}},
        {"E", {"S", "ES", "SW", "NSW", "ESW"}},
        {"S", {"ES", "NES", "NSW"}},
        {"W", {"", "E", "S", "NE", "ES", "EW", "SW", "NES", "ESW"}},
        {"NE", {"", "E", "S", "W", "NE", "ES", "EW", "SW", "NES", "NSW", "ESW", "NESW"}},
        {"NS", {"", "N", "E", "S", "ES", "SW", "NES", "ESW"}},
        {"NW", {"", "N", "E", "S", "W", "NE", "ES", "EW", "SW", "NES", "ESW", "NESW"}},
        {"EW", {"", "E", "S", "W", "ES", "SW", "ESW"}},
        {"SW", {"S", "ES", "EW"}},
        {"NES", {"S", "SW"}},
        {"NEW", {"", "E", "S", "W", "ES", "EW", "SW", "ESW"}},
        {"NSW", {"", "E", "S", "NE", "ES", "EW"}},
        {"NESW", {"ES", "SW"}},
    });
    return t;
}

bool ComponentGroup::blockedBy(const Table& t, const LGraph& component) const {
    auto row = t.find(externalPortConnections(component).bits);
    if (row == t.end())
        return false;
    // A blocker "" matches only components stored with no external sides; an empty group blocks
    // nothing.
    for (const PortSideSet& blocker : row->second)
        if (!getComponents(blocker).empty())
            return true;
    return false;
}

bool ComponentGroup::canAdd(const LGraph& component) const {
    return !blockedBy(constraints(), component);
}

// Keeps at most one entry per side set. getComponents(sides) relies on this, as it returns the
// first match only.
void ComponentGroup::store(const LGraphRef& component) {
    PortSideSet sides = externalPortConnections(*component);
    auto it = std::find_if(components.begin(), components.end(),
                           [&](const auto& entry) { return entry.first == sides; });
    if (it == components.end())
        components.push_back({sides, {component}});
    else
        it->second.push_back(component);
}

bool ComponentGroup::add(const LGraphRef& component) {
    bool ok = canAdd(*component);
    if (ok)
        store(component);
    return ok;
}

std::vector<PortSideSet> ComponentGroup::getPortSides() const {
    std::vector<PortSideSet> sides;
    for (const auto& [set, list] : components)
        sides.push_back(set);
    return sides;
}

// The result is ordered by side set, not by arrival: adding N, E, N returns both N components
// before E.
std::vector<LGraphRef> ComponentGroup::getComponents() const {
    std::vector<LGraphRef> all;
    for (const auto& [set, list] : components)
        all.insert(all.end(), list.begin(), list.end());
    return all;
}

std::vector<LGraphRef> ComponentGroup::getComponents(PortSideSet sides) const {
    for (const auto& [set, list] : components)
        if (set == sides)
            return list;
    return {};
}

bool ComponentGroup::hasSide(PortSide side) const {
    for (const auto& [set, list] : components)
        if (set.contains(side))
            return true;
    return false;
}

bool ModelOrderComponentGroup::canAdd(const LGraph& component) const {
    return ComponentGroup::canAdd(component) && !blockedBy(modelOrderConstraints(), component);
}

// componentOrder grows only together with store, so both lists hold the same components.
bool ModelOrderComponentGroup::add(const LGraphRef& component) {
    bool ok = canAdd(*component);
    if (ok) {
        store(component);
        componentOrder.push_back(component);
    }
    return ok;
}

} // namespace layout
