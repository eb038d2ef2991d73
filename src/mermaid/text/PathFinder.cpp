#include "mermaid/text/PathFinder.hpp"

#include <algorithm>
#include <cstdlib>

namespace mermaid::text {

namespace path_finder_cpp {

struct PQItem {
    GridCoord coord;
    long long priority = 0;
};

// A binary min-heap whose tie rules decide which of several equally good cells is expanded
// first: an item never passes a parent of equal priority.
class Queue {
public:
    bool empty() const { return items_.empty(); }

    void push(PQItem item) {
        items_.push_back(item);
        std::size_t i = items_.size() - 1;
        while (i > 0) {
            const std::size_t parent = (i - 1) / 2;
            if (items_[i].priority < items_[parent].priority) {
                std::swap(items_[i], items_[parent]);
                i = parent;
            } else {
                break;
            }
        }
    }

    PQItem pop() {
        const PQItem front = items_.front();
        const PQItem last = items_.back();
        items_.pop_back();
        if (!items_.empty()) {
            items_[0] = last;
            std::size_t i = 0;
            while (true) {
                std::size_t smallest = i;
                const std::size_t left = 2 * i + 1;
                const std::size_t right = 2 * i + 2;
                if (left < items_.size() && items_[left].priority < items_[smallest].priority)
                    smallest = left;
                if (right < items_.size() && items_[right].priority < items_[smallest].priority)
                    smallest = right;
                if (smallest == i)
                    break;
                std::swap(items_[i], items_[smallest]);
                i = smallest;
            }
        }
        return front;
    }

private:
    std::vector<PQItem> items_;
};

constexpr GridCoord kSteps[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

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

} // namespace path_finder_cpp

SearchBounds searchBounds(const std::unordered_map<std::uint64_t, std::size_t>& grid,
                          long long margin) {
    long long maxX = 0;
    long long maxY = 0;
    for (const auto& [key, node] : grid) {
        maxX = std::max(maxX, static_cast<long long>(static_cast<std::int32_t>(key >> 32)));
        maxY = std::max(maxY, static_cast<long long>(static_cast<std::int32_t>(key & 0xffffffffu)));
    }
    return {maxX + margin, maxY + margin};
}

long long heuristic(GridCoord a, GridCoord b) {
    const long long dx = std::llabs(a.x - b.x);
    const long long dy = std::llabs(a.y - b.y);
    return dx != 0 && dy != 0 ? dx + dy + 1 : dx + dy;
}

std::optional<std::vector<GridCoord>>
getPath(const std::unordered_map<std::uint64_t, std::size_t>& grid, GridCoord from, GridCoord to,
        const SearchBounds& bounds) {
    path_finder_cpp::Queue queue;
    thread_local path_finder_cpp::Visits visits;
    visits.reset(bounds);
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
                if (grid.count(packGridKey(next)))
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
