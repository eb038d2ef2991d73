/*
 * Hands the pointer to overview cards one tick at a time by recording the camera offset each was
 * committed at. `mount` comes first with the plan shown; each `step` then asks `next` for a card
 * whose recorded offset differs from the camera's, and stores the new offset, until none is left
 * and it answers stop.
 */
#include "app/canvas/OverviewCommits.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tolvan {

// Offsets are compared exactly, so the smallest pan makes a card stale. The zoom is not compared.
bool OverviewCommits::current(const std::string& key, const OverviewLayout::Camera& camera) const {
    auto found = committed.find(key);
    return found != committed.end() && found->second == std::pair{camera.x, camera.y};
}

bool OverviewCommits::mount(const OverviewLayout::Plan& shown) {
    if (plan && *plan == shown)
        return false;
    plan = shown;
    // `lastCommit` is left alone, so the spacing also holds across a change of plan.
    committed.clear();
    return true;
}

std::optional<OverviewLayout::Pane>
OverviewCommits::next(const std::vector<OverviewLayout::Pane>& candidates,
                      const OverviewLayout::Camera& camera, double width, double height) const {
    std::set<std::string> currentKeys;
    for (const auto& [key, offset] : committed)
        if (offset == std::pair{camera.x, camera.y})
            currentKeys.insert(key);
    return OverviewLayout::nextToCommit(candidates, camera, width, height, currentKeys);
}

OverviewCommits::Step OverviewCommits::step(bool interactive,
                                            const std::vector<OverviewLayout::Pane>& candidates,
                                            const OverviewLayout::Camera& camera, double width,
                                            double height, double now) {
    if (!interactive)
        return Step::stop;
    std::optional<OverviewLayout::Pane> pane = next(candidates, camera, width, height);
    if (!pane)
        return Step::stop;
    // Waiting leaves `lastCommit` as it was, so repeated ticks cannot postpone a commit. After one
    // at 1.000 s, a tick at 1.005 waits and one at 1.010 commits.
    if (lastCommit && now - *lastCommit <= spacing)
        return Step::waited;
    lastCommit = now;
    committed[pane->id()] = {camera.x, camera.y};
    return Step::committed;
}

std::optional<double> OverviewCommits::placementError(const std::vector<Placed>& cards,
                                                      const OverviewLayout::Camera& camera,
                                                      double width, double height) {
    std::optional<double> worst;
    for (const Placed& card : cards) {
        if (!card.drawn)
            return std::numeric_limits<double>::infinity();
        // With the camera at x 10 and zoom 0.5, a card at plane x 100 belongs at 60.
        const OverviewLayout::Rect expected{
            camera.x + camera.zoom * card.plane.x, camera.y + camera.zoom * card.plane.y,
            camera.zoom * card.plane.width, camera.zoom * card.plane.height};
        if (!(expected.x < width && expected.maxX() > 0 && expected.y < height &&
              expected.maxY() > 0))
            continue;
        const OverviewLayout::Rect& drawn = *card.drawn;
        const double error = std::max(
            {std::abs(drawn.x - expected.x), std::abs(drawn.y - expected.y),
             std::abs(drawn.width - expected.width), std::abs(drawn.height - expected.height)});
        // A perfect fit gives 0, not nothing; nothing means no card was due on screen.
        worst = std::max(worst.value_or(0), error);
    }
    return worst;
}

} // namespace tolvan
