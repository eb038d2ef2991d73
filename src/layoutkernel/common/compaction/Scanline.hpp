#pragma once
// A sweep: visits points in a caller's order and hands each to a fixed list of handlers.

#include <algorithm>
#include <functional>
#include <vector>

namespace layout {

/// Sorts a copy of the points stably with `comparator` (true when the first comes strictly
/// before the second) and calls every handler, in list order, for each point in turn. The
/// caller's list keeps its order; results are the handlers' side effects.
template <typename T> class Scanline {
public:
    using Comparator = std::function<bool(const T&, const T&)>;
    using Handler = std::function<void(const T&)>;

    static void execute(const std::vector<T>& points, const Comparator& comparator,
                        const std::vector<Handler>& eventHandlers) {
        Scanline sweep(points, comparator, eventHandlers);
        sweep.go();
    }

    static void execute(const std::vector<T>& points, const Comparator& comparator,
                        const Handler& eventHandler) {
        execute(points, comparator, std::vector<Handler>{eventHandler});
    }

private:
    Scanline(std::vector<T> points, Comparator comparator, std::vector<Handler> handlers)
        : points_(std::move(points)), comparator_(std::move(comparator)),
          eventHandlers_(std::move(handlers)) {}

    void go() {
        std::stable_sort(points_.begin(), points_.end(), comparator_);
        for (const T& point : points_)
            for (const Handler& handler : eventHandlers_)
                handler(point);
    }

    std::vector<T> points_;
    Comparator comparator_;
    std::vector<Handler> eventHandlers_;
};

} // namespace layout
