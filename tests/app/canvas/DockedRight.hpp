#pragma once
// Whether a tab's layout has one pane docked right of another: beside it, its top at the same
// height and as tall, as a drop on the other pane's right edge places it.

#include "core/panex/TabLayout.hpp"

#include <cmath>
#include <string>
#include <vector>

namespace canvastest {

inline bool dockedRight(const tolvan::TabLayout& layout, const std::string& moved,
                        const std::string& beside) {
    const std::vector<tolvan::UnitFrame> frames = layout.unitFrames();
    const tolvan::UnitFrame* a = nullptr;
    const tolvan::UnitFrame* b = nullptr;
    for (const tolvan::UnitFrame& frame : frames) {
        if (frame.paneID == moved)
            a = &frame;
        if (frame.paneID == beside)
            b = &frame;
    }
    return a && b && std::abs(a->x - (b->x + b->width)) < 0.05 && std::abs(a->y - b->y) < 0.05 &&
           std::abs(a->height - b->height) < 0.05;
}

} // namespace canvastest
