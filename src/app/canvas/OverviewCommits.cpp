#include "app/canvas/OverviewCommits.hpp"

namespace tolvan {

bool OverviewCommits::current(const std::string& key, const OverviewLayout::Camera& camera) const {
    auto found = committed.find(key);
    return found != committed.end() && found->second == std::pair{camera.x, camera.y};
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
    if (lastCommit && now - *lastCommit <= spacing)
        return Step::waited;
    lastCommit = now;
    committed[pane->id()] = {camera.x, camera.y};
    return Step::committed;
}

} // namespace tolvan
