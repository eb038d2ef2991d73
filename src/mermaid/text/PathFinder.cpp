#include "mermaid/text/PathFinder.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace mermaid::text {

namespace path_finder_cpp {

struct PQItem {
    GridCoord coord;
    long long priority = 0;
};

// An item of the search inside small bounds: twelve bytes, so that the heap's moves stay cheap,
// with the cell's coordinates (no division to recover them from its number). Coordinates, costs
// and estimates inside such bounds stay far below 2^32.
struct FlatItem {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t priority = 0;
};

// A binary min-heap whose tie rules decide which of several equally good cells is expanded
// first: an item never passes a parent of equal priority. Items move into a hole instead of being
// swapped; the order is the same.
template <typename Item> class Queue {
public:
    bool empty() const { return items_.empty(); }
    void clear() { items_.clear(); }

    void push(Item item) {
        std::size_t i = items_.size();
        items_.push_back(item);
        while (i > 0) {
            const std::size_t parent = (i - 1) / 2;
            if (!(item.priority < items_[parent].priority))
                break;
            items_[i] = items_[parent];
            i = parent;
        }
        items_[i] = item;
    }

    Item pop() {
        const Item front = items_.front();
        const Item last = items_.back();
        items_.pop_back();
        const std::size_t n = items_.size();
        if (n > 0) {
            std::size_t i = 0;
            while (true) {
                std::size_t smallest = i;
                long long priority = last.priority;
                const std::size_t left = 2 * i + 1;
                const std::size_t right = left + 1;
                if (left < n && items_[left].priority < priority) {
                    smallest = left;
                    priority = items_[left].priority;
                }
                if (right < n && items_[right].priority < priority)
                    smallest = right;
                if (smallest == i)
                    break;
                items_[i] = items_[smallest];
                i = smallest;
            }
            items_[i] = last;
        }
        return front;
    }

private:
    std::vector<Item> items_;
};

constexpr GridCoord kSteps[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

// One bit per cell: 16 M cells are 2 MB.
constexpr long long kMaxOccupancyArea = 1LL << 24;

struct Visit {
    long long cost = 0;
    std::optional<GridCoord> previous;
};

// The cost and predecessor of every cell one search has reached. Cells inside the bounds live
// in flat arrays reused from search to search (a generation number tells this search's entries
// from older ones, so nothing is cleared); cells outside, such as a far target, in a hash map.
class Visits {
public:
    void reset(const SearchBounds& bounds) {
        outside_.clear();
        width_ = bounds.maxX + 1;
        height_ = bounds.maxY + 1;
        const bool small = width_ > 0 && height_ > 0 && width_ <= kMaxArea / height_;
        area_ = small ? width_ * height_ : 0;
        if (static_cast<long long>(stamp_.size()) < area_) {
            stamp_.assign(static_cast<std::size_t>(area_), 0);
            visits_.resize(static_cast<std::size_t>(area_));
            generation_ = 0;
        }
        if (++generation_ == 0) {
            std::fill(stamp_.begin(), stamp_.end(), 0);
            generation_ = 1;
        }
    }

    const Visit* find(GridCoord c) const {
        if (const long long i = index(c); i >= 0)
            return stamp_[static_cast<std::size_t>(i)] == generation_
                       ? &visits_[static_cast<std::size_t>(i)]
                       : nullptr;
        const auto found = outside_.find(packGridKey(c));
        return found == outside_.end() ? nullptr : &found->second;
    }

    void set(GridCoord c, Visit visit) {
        if (const long long i = index(c); i >= 0) {
            stamp_[static_cast<std::size_t>(i)] = generation_;
            visits_[static_cast<std::size_t>(i)] = visit;
            return;
        }
        outside_[packGridKey(c)] = visit;
    }

private:
    // Larger regions use the hash map: the arrays stay with the thread (at most about 9 MB).
    static constexpr long long kMaxArea = 1 << 18;

    long long index(GridCoord c) const {
        if (area_ == 0 || c.x < 0 || c.y < 0 || c.x >= width_ || c.y >= height_)
            return -1;
        return c.y * width_ + c.x;
    }

    long long width_ = 0, height_ = 0, area_ = 0;
    std::uint32_t generation_ = 0;
    std::vector<std::uint32_t> stamp_;
    std::vector<Visit> visits_;
    std::unordered_map<std::uint64_t, Visit> outside_;
};

// The costs and predecessors of a search on cell numbers; a generation number tells this
// search's entries from older ones, so nothing is cleared between searches.
class FlatVisits {
public:
    static constexpr std::uint32_t kNone = 0xffffffffu;
    // 12 bytes a cell, kept together (one cache line per look-up): at most 6 MB stay with the
    // thread.
    static constexpr long long kMaxArea = 1 << 19;

    void reset(std::size_t area) {
        if (cells_.size() < area) {
            cells_.assign(area, Entry{});
            generation_ = 0;
        }
        if (++generation_ == 0) {
            for (Entry& e : cells_)
                e.stamp = 0;
            generation_ = 1;
        }
    }
    bool seen(std::uint32_t cell) const { return cells_[cell].stamp == generation_; }
    long long cost(std::uint32_t cell) const { return cells_[cell].cost; }
    std::uint32_t previous(std::uint32_t cell) const { return cells_[cell].previous; }
    void set(std::uint32_t cell, long long cost, std::uint32_t previous) {
        // A cost is a number of steps inside the bounds: below the area, far below 2^32.
        cells_[cell] = {generation_, static_cast<std::uint32_t>(cost), previous};
    }

private:
    struct Entry {
        std::uint32_t stamp = 0;
        std::uint32_t cost = 0;
        std::uint32_t previous = 0;
    };
    std::uint32_t generation_ = 0;
    std::vector<Entry> cells_;
};

bool within(const SearchBounds& bounds, GridCoord c) {
    return c.x >= 0 && c.y >= 0 && c.x <= bounds.maxX && c.y <= bounds.maxY;
}

// The search of getPath for the usual case, both ends inside bounds that have an occupancy
// array: the same expansions in the same order, on cell numbers in flat arrays. A wide fan-out
// runs thousands of searches over thousands of cells each.
std::optional<std::vector<GridCoord>> flatSearch(const SearchBounds& bounds, GridCoord from,
                                                 GridCoord to) {
    const long long width = bounds.maxX + 1;
    thread_local Queue<FlatItem> queue;
    queue.clear();
    thread_local FlatVisits visits;
    visits.reset(bounds.occupied.size());
    const auto number = [width](long long x, long long y) {
        return static_cast<std::uint32_t>(y * width + x);
    };
    const std::uint32_t target = number(to.x, to.y);
    const std::uint32_t start = number(from.x, from.y);
    queue.push({static_cast<std::uint32_t>(from.x), static_cast<std::uint32_t>(from.y), 0});
    visits.set(start, 0, FlatVisits::kNone);
    while (!queue.empty()) {
        const FlatItem item = queue.pop();
        const long long x = item.x;
        const long long y = item.y;
        const std::uint32_t current = number(x, y);
        if (current == target) {
            std::vector<GridCoord> route;
            for (std::uint32_t c = target; c != FlatVisits::kNone; c = visits.previous(c))
                route.push_back(
                    {static_cast<long long>(c) % width, static_cast<long long>(c) / width});
            std::reverse(route.begin(), route.end());
            return route;
        }
        const long long n = visits.cost(current) + 1;
        const auto consider = [&](long long nx, long long ny) {
            const std::uint32_t next = number(nx, ny);
            if (next != target && bounds.occupied[next])
                return;
            if (visits.seen(next) && n >= visits.cost(next))
                return;
            visits.set(next, n, current);
            queue.push({static_cast<std::uint32_t>(nx), static_cast<std::uint32_t>(ny),
                        static_cast<std::uint32_t>(n + heuristic({nx, ny}, to))});
        };
        // Right, left, down, up: the general search's order.
        if (x < bounds.maxX)
            consider(x + 1, y);
        if (x > 0)
            consider(x - 1, y);
        if (y < bounds.maxY)
            consider(x, y + 1);
        if (y > 0)
            consider(x, y - 1);
    }
    return std::nullopt;
}

} // namespace path_finder_cpp

SearchBounds searchBounds(const std::unordered_map<std::uint64_t, std::size_t>& grid,
                          long long margin) {
    long long maxX = 0;
    long long maxY = 0;
    for (const auto& [key, node] : grid) {
        maxX = std::max(maxX, static_cast<long long>(static_cast<std::int32_t>(key >> 32)));
        maxY = std::max(maxY, static_cast<long long>(static_cast<std::int32_t>(key & 0xffffffffu)));
    }
    SearchBounds bounds{maxX + margin, maxY + margin, {}};
    const long long width = bounds.maxX + 1;
    const long long height = bounds.maxY + 1;
    if (width > 0 && height > 0 && width <= path_finder_cpp::kMaxOccupancyArea / height) {
        bounds.occupied.assign(static_cast<std::size_t>(width * height), false);
        for (const auto& [key, node] : grid) {
            const auto x = static_cast<long long>(static_cast<std::int32_t>(key >> 32));
            const auto y = static_cast<long long>(static_cast<std::int32_t>(key & 0xffffffffu));
            if (x >= 0 && y >= 0 && x < width && y < height)
                bounds.occupied[static_cast<std::size_t>(y * width + x)] = true;
        }
    }
    return bounds;
}

long long heuristic(GridCoord a, GridCoord b) {
    const long long dx = std::llabs(a.x - b.x);
    const long long dy = std::llabs(a.y - b.y);
    return dx != 0 && dy != 0 ? dx + dy + 1 : dx + dy;
}

std::optional<std::vector<GridCoord>>
getPath(const std::unordered_map<std::uint64_t, std::size_t>& grid, GridCoord from, GridCoord to,
        const SearchBounds& bounds) {
    const long long width = bounds.maxX + 1;
    const bool flat = !bounds.occupied.empty() &&
                      static_cast<long long>(bounds.occupied.size()) == width * (bounds.maxY + 1);
    if (flat && path_finder_cpp::within(bounds, from) && path_finder_cpp::within(bounds, to) &&
        static_cast<long long>(bounds.occupied.size()) <= path_finder_cpp::FlatVisits::kMaxArea)
        return path_finder_cpp::flatSearch(bounds, from, to);
    // Both kept with the thread: a drawing runs two searches per edge.
    thread_local path_finder_cpp::Queue<path_finder_cpp::PQItem> queue;
    queue.clear();
    thread_local path_finder_cpp::Visits visits;
    visits.reset(bounds);
    auto occupied = [&](GridCoord c) {
        return flat ? bounds.occupied[static_cast<std::size_t>(c.y * width + c.x)]
                    : grid.count(packGridKey(c)) > 0;
    };
    queue.push({from, 0});
    visits.set(from, {0, std::nullopt});
    while (!queue.empty()) {
        const GridCoord current = queue.pop().coord;
        if (current == to) {
            std::vector<GridCoord> route{to};
            while (true) {
                const path_finder_cpp::Visit* visit = visits.find(route.back());
                if (!visit || !visit->previous)
                    break;
                route.push_back(*visit->previous);
            }
            std::reverse(route.begin(), route.end());
            return route;
        }
        const path_finder_cpp::Visit* here = visits.find(current);
        const long long n = (here ? here->cost : 0) + 1;
        for (const GridCoord step : path_finder_cpp::kSteps) {
            const GridCoord next{current.x + step.x, current.y + step.y};
            const bool isTarget = next == to;
            if (!isTarget) {
                if (next.x < 0 || next.y < 0 || next.x > bounds.maxX || next.y > bounds.maxY)
                    continue;
                if (occupied(next))
                    continue;
            }
            const path_finder_cpp::Visit* known = visits.find(next);
            if (known && n >= known->cost)
                continue;
            visits.set(next, {n, current});
            queue.push({next, n + heuristic(next, to)});
        }
    }
    return std::nullopt;
}

namespace path_finder_cpp {

// How a line passes a cell, as bits: level, upright, turning.
constexpr std::uint8_t kLevel = 1, kUpright = 2, kTurn = 4;

// Every cell of the route, one step apart, with how the line passes it.
std::vector<std::pair<GridCoord, std::uint8_t>> lineCells(const std::vector<GridCoord>& path) {
    std::vector<std::pair<GridCoord, std::uint8_t>> cells;
    for (std::size_t i = 0; i < path.size(); ++i) {
        // The ends and the corners of the merged route.
        cells.push_back({path[i], kTurn});
        if (i + 1 == path.size())
            break;
        const GridCoord a = path[i], b = path[i + 1];
        const long long dx = b.x > a.x ? 1 : b.x < a.x ? -1 : 0;
        const long long dy = b.y > a.y ? 1 : b.y < a.y ? -1 : 0;
        if (dx != 0 && dy != 0)
            continue; // the fallback of two cells beside the nodes, drawn with a bend of its own
        const std::uint8_t how = dy == 0 ? kLevel : kUpright;
        for (GridCoord c{a.x + dx, a.y + dy}; !(c == b); c = {c.x + dx, c.y + dy})
            cells.push_back({c, how});
    }
    return cells;
}

// Whether a route may step into a cell with the given room, level or upright.
bool enters(LineRoom room, bool level) {
    return room == LineRoom::free || (room == LineRoom::crossLevel && level) ||
           (room == LineRoom::crossUpright && !level);
}

} // namespace path_finder_cpp

LineGrid::LineGrid(const SearchBounds& bounds) : width_(bounds.maxX + 1), height_(bounds.maxY + 1) {
    // Twenty-four bytes a cell: a region past a million cells is kept in the map alone.
    if (width_ > 0 && height_ > 0 && width_ <= (1LL << 20) / height_)
        inside_.assign(static_cast<std::size_t>(width_ * height_), Cell{});
    else
        width_ = height_ = 0;
}

const LineGrid::Cell* LineGrid::outsideCell(GridCoord c) const {
    const auto found = outside_.find(packGridKey(c));
    return found == outside_.end() ? nullptr : &found->second;
}

void LineGrid::add(const std::vector<GridCoord>& path, std::uint64_t from, std::uint64_t to,
                   std::size_t line) {
    for (const auto& [c, how] : path_finder_cpp::lineCells(path)) {
        const long long i = index(c);
        Cell& cell = i >= 0 ? inside_[static_cast<std::size_t>(i)] : outside_[packGridKey(c)];
        if (cell.first == kNone) {
            cell.sharedA = from;
            cell.sharedB = to;
        } else {
            if (cell.sharedA != from && cell.sharedA != to)
                cell.sharedA = kNoEnd;
            if (cell.sharedB != from && cell.sharedB != to)
                cell.sharedB = kNoEnd;
        }
        passes_.push_back({from, to, line, how, cell.first});
        cell.first = static_cast<std::uint32_t>(passes_.size() - 1);
    }
}

void LineGrid::remove(const std::vector<GridCoord>& path, std::size_t line) {
    for (const auto& [c, how] : path_finder_cpp::lineCells(path)) {
        const long long i = index(c);
        Cell* cell = i >= 0 ? &inside_[static_cast<std::size_t>(i)] : nullptr;
        if (!cell) {
            const auto found = outside_.find(packGridKey(c));
            if (found == outside_.end())
                continue;
            cell = &found->second;
        }
        // Unlinked passes stay in the pool; the ends every line left shares are taken again.
        std::uint32_t* link = &cell->first;
        while (*link != kNone && passes_[*link].line != line)
            link = &passes_[*link].next;
        if (*link != kNone)
            *link = passes_[*link].next;
        cell->sharedA = cell->sharedB = kNoEnd;
        for (std::uint32_t p = cell->first; p != kNone; p = passes_[p].next) {
            const Pass& pass = passes_[p];
            if (p == cell->first) {
                cell->sharedA = pass.from;
                cell->sharedB = pass.to;
                continue;
            }
            if (cell->sharedA != pass.from && cell->sharedA != pass.to)
                cell->sharedA = kNoEnd;
            if (cell->sharedB != pass.from && cell->sharedB != pass.to)
                cell->sharedB = kNoEnd;
        }
    }
}

LineRoom LineGrid::roomAmong(const Cell& cell, std::uint64_t from, std::uint64_t to) const {
    using namespace path_finder_cpp;
    std::uint8_t how = 0;
    for (std::uint32_t p = cell.first; p != kNone; p = passes_[p].next) {
        const Pass& pass = passes_[p];
        if (pass.from != from && pass.from != to && pass.to != from && pass.to != to)
            how |= pass.how;
    }
    return how == 0                                      ? LineRoom::free
           : (how & kTurn) || how == (kLevel | kUpright) ? LineRoom::taken
           : how == kLevel                               ? LineRoom::crossUpright
                                                         : LineRoom::crossLevel;
}

bool LineGrid::meetsAt(GridCoord c, std::uint8_t how, std::uint64_t from, std::uint64_t to) const {
    using namespace path_finder_cpp;
    const LineRoom room = this->room(c, from, to);
    return room != LineRoom::free &&
           (how == kTurn || !enters(room, how == kLevel) || room == LineRoom::taken);
}

bool LineGrid::meets(const std::vector<GridCoord>& path, std::uint64_t from,
                     std::uint64_t to) const {
    const auto cells = path_finder_cpp::lineCells(path);
    // The ends lie beside the nodes, which only lines of the same nodes reach.
    for (std::size_t i = 1; i + 1 < cells.size(); ++i)
        if (meetsAt(cells[i].first, cells[i].second, from, to))
            return true;
    return false;
}

std::vector<std::size_t> LineGrid::linesMet(const std::vector<GridCoord>& path, std::uint64_t from,
                                            std::uint64_t to) const {
    std::vector<std::size_t> met;
    const auto cells = path_finder_cpp::lineCells(path);
    for (std::size_t i = 1; i + 1 < cells.size(); ++i) {
        const auto [c, how] = cells[i];
        if (!meetsAt(c, how, from, to))
            continue;
        const long long at = index(c);
        const Cell* cell = at >= 0 ? &inside_[static_cast<std::size_t>(at)] : outsideCell(c);
        for (std::uint32_t p = cell->first; p != kNone; p = passes_[p].next) {
            const Pass& pass = passes_[p];
            if (pass.from == from || pass.from == to || pass.to == from || pass.to == to)
                continue;
            // A line crossed straight is no fault even where another is met.
            const bool crossed = how != path_finder_cpp::kTurn &&
                                 pass.how != path_finder_cpp::kTurn && how != pass.how;
            if (!crossed && std::find(met.begin(), met.end(), pass.line) == met.end())
                met.push_back(pass.line);
        }
    }
    return met;
}

std::optional<std::vector<GridCoord>>
getPathAvoiding(const std::unordered_map<std::uint64_t, std::size_t>& grid, GridCoord from,
                GridCoord to, const SearchBounds& bounds, const LineGrid& lines,
                std::uint64_t fromEnd, std::uint64_t toEnd) {
    using path_finder_cpp::enters;
    using path_finder_cpp::within;
    const long long width = bounds.maxX + 1;
    const long long area = width * (bounds.maxY + 1);
    const bool flat =
        !bounds.occupied.empty() && static_cast<long long>(bounds.occupied.size()) == area;
    if (!within(bounds, from) || area <= 0 || area > (1LL << 22))
        return std::nullopt;
    const auto occupied = [&](GridCoord c) {
        return flat ? bounds.occupied[static_cast<std::size_t>(c.y * width + c.x)]
                    : grid.count(packGridKey(c)) > 0;
    };
    // Whether the route may step into the cell (not the target) with the step's direction.
    const auto open = [&](GridCoord c, int step) {
        return within(bounds, c) && !occupied(c) && enters(lines.room(c, fromEnd, toEnd), step < 2);
    };
    // A state is a cell and the step that reached it (4 for the start), numbered cell number
    // times five plus the step: whether the route may turn in a cell depends on what it crosses
    // there. A target outside the bounds gets numbers past them. Costs, predecessors and the
    // queue's twelve-byte items live in flat arrays reused from search to search, a generation
    // number telling this search's entries from older ones.
    const auto targetNumber = static_cast<std::uint32_t>(area * 5);
    const auto number = [&](GridCoord c, int step) {
        return within(bounds, c) ? static_cast<std::uint32_t>((c.y * width + c.x) * 5 + step)
                                 : targetNumber + static_cast<std::uint32_t>(step);
    };
    const auto cellOf = [&](std::uint32_t n) {
        if (n >= targetNumber)
            return to;
        const long long cell = n / 5;
        return GridCoord{cell % width, cell / width};
    };
    struct Entry {
        std::uint32_t stamp = 0;
        std::uint32_t cost = 0;
        std::uint32_t previous = 0;
    };
    struct Item {
        std::uint32_t state = 0;
        std::uint32_t priority = 0;
    };
    constexpr std::uint32_t kNone = 0xffffffffu;
    thread_local std::vector<Entry> seen;
    thread_local std::uint32_t generation = 0;
    if (seen.size() < static_cast<std::size_t>(targetNumber) + 5) {
        seen.assign(static_cast<std::size_t>(targetNumber) + 5, Entry{});
        generation = 0;
    }
    const auto fresh = [&] {
        if (++generation == 0) {
            for (Entry& e : seen)
                e.stamp = 0;
            generation = 1;
        }
    };
    thread_local path_finder_cpp::Queue<Item> queue;
    // A route runs the same way back (straight through a crossing either way), so a target
    // closed in by other lines is found out from its side in a few steps, where the search from
    // the start would fill all it reaches first. The look from the target ends as soon as it
    // meets the start's side or has looked at a few dozen cells: it only tells a closed pocket.
    {
        fresh();
        const std::uint32_t back = number(to, 4);
        std::vector<std::uint32_t> pending{back};
        seen[back].stamp = generation;
        bool closed = true;
        for (int looked = 0; closed && !pending.empty(); ++looked) {
            if (looked == 64) {
                closed = false;
                break;
            }
            const std::uint32_t current = pending.back();
            pending.pop_back();
            const GridCoord cell = cellOf(current);
            const int reached = static_cast<int>(current % 5);
            const bool crossing =
                current != back && lines.room(cell, fromEnd, toEnd) != LineRoom::free;
            for (int s = 0; s < 4; ++s) {
                if (crossing && s != reached)
                    continue;
                const GridCoord step = path_finder_cpp::kSteps[s];
                const GridCoord next{cell.x + step.x, cell.y + step.y};
                if (next == from) {
                    closed = false;
                    break;
                }
                if (next == to || !open(next, s))
                    continue;
                Entry& known = seen[number(next, s)];
                if (known.stamp == generation)
                    continue;
                known.stamp = generation;
                pending.push_back(number(next, s));
            }
        }
        if (closed)
            return std::nullopt;
    }
    fresh();
    queue.clear();
    const std::uint32_t start = number(from, 4);
    queue.push({start, 0});
    seen[start] = {generation, 0, kNone};
    // A detour round the other lines stays near the direct way: a search that has to fill a
    // dense drawing's whole grid to find it out gives up, and the caller keeps its first route.
    long long budget = std::max<long long>(4096, 64 * (heuristic(from, to) + 1));
    while (!queue.empty() && budget-- > 0) {
        const std::uint32_t current = queue.pop().state;
        const GridCoord cell = cellOf(current);
        if (cell == to) {
            std::vector<GridCoord> route;
            for (std::uint32_t at = current; at != kNone; at = seen[at].previous)
                route.push_back(cellOf(at));
            std::reverse(route.begin(), route.end());
            return route;
        }
        const int reached = static_cast<int>(current % 5);
        const std::uint32_t cost = seen[current].cost;
        // On a crossing the route goes straight on.
        const bool crossing = cell != from && lines.room(cell, fromEnd, toEnd) != LineRoom::free;
        for (int s = 0; s < 4; ++s) {
            if (crossing && s != reached)
                continue;
            const GridCoord step = path_finder_cpp::kSteps[s];
            const GridCoord next{cell.x + step.x, cell.y + step.y};
            if (next != to && !open(next, s))
                continue;
            const std::uint32_t n = cost + 1 + (reached != 4 && reached != s ? 1 : 0);
            Entry& known = seen[number(next, s)];
            if (known.stamp == generation && n >= known.cost)
                continue;
            known = {generation, n, current};
            queue.push({number(next, s), n + static_cast<std::uint32_t>(heuristic(next, to))});
        }
    }
    return std::nullopt;
}

std::vector<GridCoord> mergePath(const std::vector<GridCoord>& path) {
    if (path.size() <= 2)
        return path;
    std::vector<bool> drop(path.size(), false);
    for (std::size_t i = 2; i < path.size(); ++i) {
        const GridCoord a = path[i - 2];
        const GridCoord b = path[i - 1];
        const GridCoord c = path[i];
        if (b.x - a.x == c.x - b.x && b.y - a.y == c.y - b.y)
            drop[i - 1] = true;
    }
    std::vector<GridCoord> merged;
    for (std::size_t i = 0; i < path.size(); ++i)
        if (!drop[i])
            merged.push_back(path[i]);
    return merged;
}

} // namespace mermaid::text
