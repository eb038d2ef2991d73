#include "app/canvas/OverviewHeading.hpp"

#include <algorithm>

namespace tolvan {

std::vector<OverviewHeading> OverviewHeading::of(const OverviewScene& scene) {
    std::vector<OverviewHeading> out;
    auto add = [&](OverviewHeading heading) {
        auto same = std::find_if(out.begin(), out.end(),
                                 [&](const OverviewHeading& h) { return h.key == heading.key; });
        if (same != out.end())
            *same = std::move(heading);
        else
            out.push_back(std::move(heading));
    };
    auto titled = [](const std::map<std::string, std::string>& titles, const std::string& key,
                     const std::string& otherwise) {
        auto found = titles.find(key);
        return found != titles.end() ? found->second : otherwise;
    };
    for (const OverviewLayout::Section& section : scene.plan.sections)
        add({"m|" + section.machine, titled(scene.sectionTitles, section.machine, section.machine),
             titled(scene.drawnSectionTitles, section.machine, section.machine), true,
             section.rect});
    for (const OverviewLayout::Block& block : scene.plan.blocks)
        add({"t|" + block.id(), titled(scene.blockTitles, block.id(), block.spaceLabel),
             titled(scene.drawnBlockTitles, block.id(), block.spaceLabel), false, block.rect});
    return out;
}

OverviewHeading::Placement OverviewHeading::place(const OverviewLayout::Camera& camera,
                                                  double width, double height) const {
    const double z = camera.zoom;
    const double sx = camera.x + z * anchor.x, sy = camera.y + z * anchor.y;
    const double sw = z * anchor.width, sb = sy + z * anchor.height;
    // The slack above the top keeps a section's title on screen while its band scrolls away.
    bool visible = sx < width && sx + sw > 0 && sy < height && sb > -40;
    if (!isSection && sw <= 60)
        visible = false;
    if (isSection) {
        // The titles keep their size at every zoom while the band under a machine's title
        // shrinks with the zoom: zoomed out, the first row's tab titles would reach up into it.
        // Then the machine's title rises to stand clear above them.
        const double tabTitlesTop = sb + z * OverviewLayout::labelHeight - 4 - tabTitleHeight;
        return {visible, sx, std::min(sb - 6, tabTitlesTop - 2)};
    }
    return {visible, sx + 2, sy - 4};
}

} // namespace tolvan
