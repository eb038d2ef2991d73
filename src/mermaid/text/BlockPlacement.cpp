#include "mermaid/text/BlockPlacement.hpp"

#include "mermaid/layout/GraphLayout.hpp"
#include "mermaid/text/GridPlacement.hpp"

#include <algorithm>
#include <map>
#include <utility>

namespace mermaid::text {

namespace block_placement_cpp {

// One thing placed in a block: a node (three by three cells) or a whole inner subgraph.
struct Item {
    bool block = false;
    std::size_t id = 0;     ///< the node or the subgraph
    std::size_t order = 0;  ///< the first listed node it holds: items are placed in this order
    long long w = 3, h = 3; ///< its members' cells; a block's frame lies in the cells around
    long long x = 0, y = 0; ///< inside the scope, from its top-left cell
    long long level = -1;
};

// The diagram itself or one subgraph: what it places and the edges between those.
struct Scope {
    std::vector<Item> items;
    std::vector<std::vector<std::size_t>> children; ///< by item, in edge order
    std::vector<bool> entered;                      ///< by item: an edge of this scope reaches it
    bool lr = false;
    long long w = 0, h = 0; ///< in cells
};

// Every item spans a multiple of four cells less one and the next one starts past one free
// cell, as nodes (three cells and a free one) always did. So all node cells of the diagram lie
// in the first three of every four rows and columns, and the free fourth ones run through the
// whole grid: the frames are drawn there, and the room they need widens only free cells, never
// a row or column that a node's box stretches over.
constexpr long long kPitch = 4;
// The diagram's own cells start one cell in, so that the frames of its first blocks have a free
// cell before them.
constexpr long long kOrigin = 1;

class Placer {
public:
    Placer(AsciiGraph& graph, const std::vector<std::optional<std::size_t>>& innermost)
        : graph_(graph), innermost_(innermost), scopes_(graph.subgraphs.size() + 1),
          itemOfNode_(graph.nodes.size()), itemOfBlock_(graph.subgraphs.size()) {}

    FrameCells run() {
        collectItems();
        liftEdges();
        // Pre-order puts a subgraph before its descendants: backwards, every inner block is
        // sized before the block that holds it.
        for (std::size_t s = graph_.subgraphs.size(); s-- > 0;)
            if (!graph_.subgraphs[s].nodes.empty())
                layOut(scopeOf(s));
        layOut(0);
        assign(0, {kOrigin, kOrigin}, {});
        frames_.lastColumn = kOrigin + scopes_[0].w;
        frames_.lastRow = kOrigin + scopes_[0].h;
        return std::move(frames_);
    }

private:
    static std::size_t scopeOf(std::optional<std::size_t> subgraph) {
        return subgraph ? *subgraph + 1 : 0;
    }

    std::optional<std::size_t> parentOf(std::size_t scope) const {
        return scope == 0 ? std::nullopt : graph_.subgraphs[scope - 1].parent;
    }

    std::size_t depthOf(std::size_t scope) const {
        std::size_t depth = 0;
        for (auto up = scope == 0 ? std::nullopt : std::optional<std::size_t>(scope - 1); up;
             up = graph_.subgraphs[*up].parent)
            ++depth;
        return depth;
    }

    void collectItems() {
        for (std::size_t n = 0; n < graph_.nodes.size(); ++n)
            scopes_[scopeOf(innermost_[n])].items.push_back({false, n, n});
        for (std::size_t s = 0; s < graph_.subgraphs.size(); ++s) {
            const AsciiSubgraph& sub = graph_.subgraphs[s];
            if (sub.nodes.empty())
                continue;
            const std::size_t first = *std::min_element(sub.nodes.begin(), sub.nodes.end());
            scopes_[scopeOf(sub.parent)].items.push_back({true, s, first});
        }
        for (std::size_t c = 0; c < scopes_.size(); ++c) {
            Scope& scope = scopes_[c];
            std::sort(scope.items.begin(), scope.items.end(),
                      [](const Item& a, const Item& b) { return a.order < b.order; });
            for (std::size_t i = 0; i < scope.items.size(); ++i)
                (scope.items[i].block ? itemOfBlock_[scope.items[i].id]
                                      : itemOfNode_[scope.items[i].id]) = i;
            scope.children.resize(scope.items.size());
            scope.entered.resize(scope.items.size(), false);
            const std::optional<std::string>& own =
                c == 0 ? std::nullopt : graph_.subgraphs[c - 1].direction;
            scope.lr = own ? *own == "LR" : graph_.config.graphDirection == "LR";
        }
    }

    // An edge joins two items of the innermost scope that holds both its ends: the ends
    // themselves, or the inner blocks that hold them. Inside those blocks it leads nowhere, so
    // the node it enters starts its block's first level.
    void liftEdges() {
        for (const AsciiEdge& edge : graph_.edges) {
            if (edge.from == edge.to || edge.from >= graph_.nodes.size() ||
                edge.to >= graph_.nodes.size())
                continue;
            std::size_t a = scopeOf(innermost_[edge.from]);
            std::size_t b = scopeOf(innermost_[edge.to]);
            std::optional<std::size_t> blockA, blockB; // the block just inside the common scope
            std::size_t da = depthOf(a), db = depthOf(b);
            while (da > db) {
                blockA = a - 1;
                a = scopeOf(parentOf(a));
                --da;
            }
            while (db > da) {
                blockB = b - 1;
                b = scopeOf(parentOf(b));
                --db;
            }
            while (a != b) {
                blockA = a - 1;
                blockB = b - 1;
                a = scopeOf(parentOf(a));
                b = scopeOf(parentOf(b));
            }
            const std::size_t from = blockA ? itemOfBlock_[*blockA] : itemOfNode_[edge.from];
            const std::size_t to = blockB ? itemOfBlock_[*blockB] : itemOfNode_[edge.to];
            if (from == to)
                continue;
            scopes_[a].children[from].push_back(to);
            scopes_[a].entered[to] = true;
        }
    }

    // Levels as for a diagram without subgraphs: roots first (an item is a root unless one
    // listed before it leads to it; a block something leads to waits to follow it), then every
    // placed item's children one level further, then whatever is left as further roots. Across
    // the direction each level stacks its items in the order they were placed.
    void layOut(std::size_t index) {
        Scope& scope = scopes_[index];
        std::vector<Item>& items = scope.items;
        for (Item& item : items)
            if (item.block) {
                item.w = scopes_[scopeOf(item.id)].w;
                item.h = scopes_[scopeOf(item.id)].h;
            }
        std::vector<long long> next;   // the next free cell across, by level
        std::vector<long long> extent; // the longest item along the direction, by level
        std::size_t placed = 0;
        auto place = [&](std::size_t i, long long level) {
            const auto l = static_cast<std::size_t>(level);
            if (l >= next.size()) {
                next.resize(l + 1, 0);
                extent.resize(l + 1, 0);
            }
            Item& item = items[i];
            item.level = level;
            (scope.lr ? item.y : item.x) = next[l];
            next[l] += (scope.lr ? item.h : item.w) + 1;
            extent[l] = std::max(extent[l], scope.lr ? item.w : item.h);
            ++placed;
        };
        {
            std::vector<bool> seen(items.size(), false);
            for (std::size_t i = 0; i < items.size(); ++i) {
                const bool root = !seen[i] && !(items[i].block && scope.entered[i]);
                seen[i] = true;
                for (std::size_t c : scope.children[i])
                    seen[c] = true;
                if (root)
                    place(i, 0);
            }
        }
        const LayoutDeadline* deadline = graph_.config.deadline;
        auto placeChildren = [&] {
            while (placed < items.size()) {
                const std::size_t before = placed;
                for (std::size_t p = 0; p < items.size(); ++p) {
                    if (deadline)
                        deadline->tick();
                    if (items[p].level < 0)
                        continue;
                    for (std::size_t c : scope.children[p])
                        if (items[c].level < 0)
                            place(c, items[p].level + 1);
                }
                if (placed == before)
                    return;
            }
        };
        placeChildren();
        for (std::size_t orphan = 0; placed < items.size(); ++orphan) {
            if (deadline)
                deadline->check();
            if (items[orphan].level >= 0)
                continue;
            place(orphan, 0);
            placeChildren();
        }
        std::vector<long long> start(extent.size(), 0);
        for (std::size_t l = 1; l < extent.size(); ++l)
            start[l] = start[l - 1] + extent[l - 1] + 1;
        long long w = 0, h = 0;
        for (Item& item : items) {
            (scope.lr ? item.x : item.y) = start[static_cast<std::size_t>(item.level)];
            w = std::max(w, item.x + item.w);
            h = std::max(h, item.y + item.h);
        }
        scope.w = w;
        scope.h = h;
    }

    // How many frames, nested one in the other, start right after (end right before) the free
    // cell on each side of a block: a block at the very edge of the block around it shares that
    // block's free cell and adds its frame to that block's.
    struct Depths {
        long long left = 0, top = 0, right = 0, bottom = 0;
    };

    static void deepen(std::map<long long, long long>& cells, long long cell, long long depth) {
        long long& entry = cells[cell];
        entry = std::max(entry, depth);
    }

    void assign(std::size_t index, GridCoord origin, Depths depths) {
        const Scope& scope = scopes_[index];
        if (index != 0) {
            deepen(frames_.startAfterColumn, origin.x - 1, depths.left);
            deepen(frames_.endBeforeColumn, origin.x + scope.w, depths.right);
            deepen(frames_.startAfterRow, origin.y - 1, depths.top);
            deepen(frames_.endBeforeRow, origin.y + scope.h, depths.bottom);
        }
        for (const Item& item : scope.items) {
            const GridCoord at{origin.x + item.x, origin.y + item.y};
            if (item.block) {
                const Depths inner{item.x == 0 ? depths.left + 1 : 1,
                                   item.y == 0 ? depths.top + 1 : 1,
                                   item.x + item.w == scope.w ? depths.right + 1 : 1,
                                   item.y + item.h == scope.h ? depths.bottom + 1 : 1};
                assign(scopeOf(item.id), at, inner);
                continue;
            }
            for (long long dx = 0; dx < 3; ++dx)
                for (long long dy = 0; dy < 3; ++dy)
                    graph_.grid[packGridKey({at.x + dx, at.y + dy})] = item.id;
            graph_.nodes[item.id].gridCoord = at;
        }
    }

    AsciiGraph& graph_;
    const std::vector<std::optional<std::size_t>>& innermost_;
    FrameCells frames_;
    std::vector<Scope> scopes_;            ///< 0 the diagram, 1 + s subgraph s
    std::vector<std::size_t> itemOfNode_;  ///< its item in its innermost scope
    std::vector<std::size_t> itemOfBlock_; ///< its item in its parent's scope
};

// The characters the frames take at either end of a free cell: those ending before it at its
// start, those starting after it at its end.
struct Room {
    long long start = 0, end = 0;
};

std::map<long long, Room> roomByCell(const std::map<long long, long long>& after,
                                     const std::map<long long, long long>& before, long long lead,
                                     long long trail) {
    std::map<long long, Room> room;
    for (const auto& [cell, depth] : before)
        room[cell].end += lead * depth;
    for (const auto& [cell, depth] : after)
        room[cell].start += trail * depth;
    return room;
}

// The least size from `least` up whose middle (where a route through the cell is drawn) lies
// clear of the frames at both ends.
long long clearMiddle(long long least, Room room) {
    long long size = std::max(least, room.start + room.end + 1);
    while (size / 2 < room.start || size / 2 >= size - room.end)
        ++size;
    return size;
}

void sizeCells(std::map<long long, long long>& sizes, const std::map<long long, Room>& rooms,
               long long padding, long long last) {
    if (!rooms.contains(0))
        sizes.erase(0);
    for (const auto& [cell, room] : rooms) {
        if (cell <= 0 || cell >= last) {
            sizes[cell] = room.start + room.end;
            continue;
        }
        long long& entry = sizes[cell];
        entry = std::max(entry, clearMiddle(padding + room.start + room.end, room));
    }
}

// A route along a first or last cell is drawn in its middle: the cell grows until that lies
// clear of its frames.
void fitRoutes(std::map<long long, long long>& sizes, const std::map<long long, Room>& rooms,
               const std::vector<long long>& used, long long last) {
    for (const long long cell : used) {
        const auto room = rooms.find(cell);
        if ((cell <= 0 || cell >= last) && room != rooms.end())
            sizes[cell] = clearMiddle(sizes[cell], room->second);
    }
}

} // namespace block_placement_cpp

FrameCells placeInSubgraphBlocks(AsciiGraph& graph,
                                 const std::vector<std::optional<std::size_t>>& innermost) {
    return block_placement_cpp::Placer(graph, innermost).run();
}

// A frame lies two columns beside its members, its top (with the title) four rows above them
// and its bottom two below (before a bottom-to-top drawing is turned, the other way round); nested
// frames that start at one cell each add as much. A free cell holds the frames that end before it
// and those that start after it and, between them, the padding two nodes keep: an edge into a frame
// gets as much room for its line and label as one into a node. Nothing lies before the first cells
// or after the last: they get only what their frames need, so the drawing does not start or end
// with blank room.
void reserveFrameRoom(AsciiGraph& graph, const FrameCells& frames) {
    using namespace block_placement_cpp;
    sizeCells(graph.columnWidth, roomByCell(frames.endBeforeColumn, frames.startAfterColumn, 2, 2),
              graph.config.paddingX, frames.lastColumn);
    const auto [above, below] = frameRows(graph.config);
    sizeCells(graph.rowHeight, roomByCell(frames.endBeforeRow, frames.startAfterRow, above, below),
              graph.config.paddingY, frames.lastRow);
}

void fitRoutesBesideFrames(AsciiGraph& graph, const FrameCells& frames) {
    using namespace block_placement_cpp;
    std::vector<long long> columns, rows;
    for (const AsciiEdge& edge : graph.edges)
        for (const GridCoord cell : edge.path) {
            // Outside its frame the line of an edge to the frame's own node is not drawn: it is
            // carried to the frame wherever its route lies.
            if (edge.fromOwnFrame || edge.toOwnFrame)
                break;
            columns.push_back(cell.x);
            rows.push_back(cell.y);
        }
    fitRoutes(graph.columnWidth, roomByCell(frames.endBeforeColumn, frames.startAfterColumn, 2, 2),
              columns, frames.lastColumn);
    const auto [above, below] = frameRows(graph.config);
    fitRoutes(graph.rowHeight, roomByCell(frames.endBeforeRow, frames.startAfterRow, above, below),
              rows, frames.lastRow);
}

} // namespace mermaid::text
