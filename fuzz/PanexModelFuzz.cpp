// The multiplexer model's readers of outside objects: agent, tab, workspace and layout objects
// as the multiplexer sends them, with the layout geometry run over whatever cells they hold (the
// cell arithmetic must neither overflow nor divide by zero), and the updates snapshot text.
// What the lenient readers accept must round-trip through the system's own forms. The geometry
// keeps its shape whatever the cells: one finite unit frame per pane (one over the whole square
// when zoomed on a pane it has), one divider per split, and the frames and dividers of a layout
// whose panes and splits lie in its area stay in the unit square, a divider where its ratio cuts.
// Setting a split's ratio changes only that ratio and the rectangles inside the split, which stay
// inside it. The updates snapshot reads only its four members: the same text without the others
// reads the same, or fails the same.

#include "core/panex/PanexAgent.hpp"
#include "core/panex/PanexTab.hpp"
#include "core/panex/PanexUpdates.hpp"
#include "core/panex/PanexWorkspace.hpp"
#include "core/panex/TabLayout.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

using namespace tolvan;

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

template <typename T> void roundTrip(const T& value) {
    check(T::decode(value.encode()) == value, "round trip");
}

void checkUpdates(std::string_view text) {
    std::optional<PanexUpdatesSnapshot> whole;
    try {
        whole = projectUpdatesSnapshot(text);
    } catch (const JSONError&) {
    }
    std::optional<JSON> value = JSON::parse(text, std::nothrow);
    check(value || !whole, "a snapshot read from JSON text");
    if (!value || !value->asObject())
        return;
    JSON::Object known;
    for (const char* key : {"config_diagnostic", "release_notes", "product_announcement",
                            "latest_release_notes_available"})
        if (const JSON* member = value->member(key))
            known.insert_or_assign(key, *member);
    std::optional<PanexUpdatesSnapshot> trimmed;
    try {
        trimmed = PanexUpdatesSnapshot::decode(JSON(known));
    } catch (const JSONError&) {
    }
    check(whole == trimmed, "unknown members change nothing");
    if (whole) {
        const JSON* diagnostic = value->member("config_diagnostic");
        check(whole->configDiagnostic.has_value() == (diagnostic && !diagnostic->isNull()),
              "a diagnostic exactly when one is sent");
    }
}

// Cells small enough that unit coordinates computed in doubles are exact to well below 1e-9.
bool modest(const CellRect& r) {
    constexpr std::int64_t limit = std::int64_t{1} << 40;
    return r.x > -limit && r.x < limit && r.y > -limit && r.y < limit && r.width >= 0 &&
           r.width < limit && r.height >= 0 && r.height < limit;
}

bool inUnit(double start, double length) {
    constexpr double slack = 1e-9;
    return start >= -slack && length >= -slack && start + length <= 1 + slack;
}

void checkGeometry(const TabLayout& layout) {
    const bool sane = modest(layout.area) && layout.area.width >= 1 && layout.area.height >= 1;
    std::vector<UnitFrame> frames = layout.unitFrames();
    bool zoomedOnPane = false;
    if (layout.zoomed && layout.focusedPaneID)
        for (const PaneFrame& pane : layout.panes)
            zoomedOnPane = zoomedOnPane || pane.paneID == *layout.focusedPaneID;
    if (zoomedOnPane) {
        check(frames.size() == 1 && frames[0] == UnitFrame{*layout.focusedPaneID, 0, 0, 1, 1},
              "a zoomed layout shows its focused pane whole");
    } else {
        check(frames.size() == layout.panes.size(), "one frame per pane");
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const UnitFrame& f = frames[i];
            const PaneFrame& pane = layout.panes[i];
            check(f.paneID == pane.paneID, "frames in the panes' order");
            check(std::isfinite(f.x) && std::isfinite(f.y) && std::isfinite(f.width) &&
                      std::isfinite(f.height),
                  "finite frame");
            if (sane && modest(pane.rect) && layout.area.contains(pane.rect))
                check(inUnit(f.x, f.width) && inUnit(f.y, f.height),
                      "a pane in the area has its frame in the unit square");
        }
    }

    std::vector<UnitDivider> dividers = layout.unitDividers();
    const std::size_t splitCount = layout.splits ? layout.splits->size() : 0;
    check(dividers.size() == (layout.zoomed ? 0 : splitCount), "one divider per split");
    for (std::size_t i = 0; i < dividers.size(); ++i) {
        const UnitDivider& d = dividers[i];
        const LayoutSplit& split = (*layout.splits)[i];
        check(d.splitID == split.id && d.sideBySide == split.sideBySide(),
              "dividers in the splits' order");
        check(std::isfinite(d.position) && std::isfinite(d.axisStart) &&
                  std::isfinite(d.axisLength) && std::isfinite(d.crossStart) &&
                  std::isfinite(d.crossLength),
              "finite divider");
        for (double at : {d.position, d.axisStart, d.axisStart + d.axisLength, -1e300, 1e300})
            check(d.ratio(at) >= TabLayout::minimumRatio && d.ratio(at) <= TabLayout::maximumRatio,
                  "a dragged ratio stays in range");
        const std::int64_t length = split.sideBySide() ? split.rect.width : split.rect.height;
        if (sane && modest(split.rect) && layout.area.contains(split.rect) && length >= 1 &&
            split.ratio >= 0 && split.ratio <= 1) {
            check(inUnit(d.axisStart, d.axisLength) && inUnit(d.crossStart, d.crossLength),
                  "a split in the area has its divider in the unit square");
            check(d.position >= d.axisStart - 1e-9 &&
                      d.position <= d.axisStart + d.axisLength + 1e-9,
                  "a divider lies on its split");
            // The cut is rounded to whole cells: half a cell off the ratio at most.
            check(std::abs(d.ratio(d.position) - clampedRatio(split.ratio)) <=
                      0.5 / static_cast<double>(length) + 1e-9,
                  "a divider stands where its ratio cuts");
        }
    }
}

void checkSettingSplit(const TabLayout& layout, const LayoutSplit& split, double ratio) {
    TabLayout set = layout.settingSplit(split.id, ratio);
    check(set.panes.size() == layout.panes.size() && set.splits &&
              set.splits->size() == layout.splits->size(),
          "setting a ratio keeps every pane and split");
    // The first split of that id is the one set.
    const LayoutSplit* old = nullptr;
    for (const LayoutSplit& s : *layout.splits)
        if (!old && s.id == split.id)
            old = &s;
    const bool sane = modest(old->rect) && old->ratio >= 0 && old->ratio <= 1;
    for (std::size_t i = 0; i < layout.panes.size(); ++i) {
        const PaneFrame& before = layout.panes[i];
        const PaneFrame& after = set.panes[i];
        check(after.paneID == before.paneID, "panes keep their order");
        if (!old->rect.contains(before.rect))
            check(after.rect == before.rect, "a pane outside the split stays");
        else if (sane && modest(before.rect))
            check(old->rect.contains(after.rect) && after.rect.width >= 0 && after.rect.height >= 0,
                  "a pane inside the split stays inside it");
    }
    // Every split of that id becomes the first one with the new ratio.
    LayoutSplit changed = *old;
    changed.ratio = clampedRatio(ratio);
    for (std::size_t i = 0; i < layout.splits->size(); ++i) {
        const LayoutSplit& before = (*layout.splits)[i];
        const LayoutSplit& after = (*set.splits)[i];
        if (before.id == split.id) {
            check(after == changed, "the split gets the clamped ratio");
            continue;
        }
        check(after.id == before.id && after.direction == before.direction &&
                  after.ratio == before.ratio,
              "other splits keep their place, direction and ratio");
        if (!old->rect.contains(before.rect))
            check(after.rect == before.rect, "a split outside the split stays");
        else if (sane && modest(before.rect))
            check(old->rect.contains(after.rect), "a split inside the split stays inside it");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    checkUpdates(text);
    std::optional<JSON> value = JSON::parse(text, std::nothrow);
    if (!value)
        return 0;
    if (auto agent = PanexAgent::fromJSON(*value)) {
        roundTrip(*agent);
        (void)agent->title();
        (void)agent->effectiveDisplayName();
    }
    if (auto tab = PanexTab::fromJSON(*value))
        roundTrip(*tab);
    if (auto workspace = PanexWorkspace::fromJSON(*value)) {
        roundTrip(*workspace);
        (void)workspace->attentionState();
    }
    if (auto layout = TabLayout::fromJSON(*value)) {
        roundTrip(*layout);
        checkGeometry(*layout);
        const std::string unknown = "\x01 no such split";
        bool named = false;
        for (const LayoutSplit& split : layout->splits.value_or(std::vector<LayoutSplit>{}))
            named = named || split.id == unknown;
        if (!named)
            check(layout->settingSplit(unknown, 0.3) == *layout,
                  "an unknown split changes nothing");
        if (layout->splits)
            for (const LayoutSplit& split : *layout->splits) {
                check(layout->path(split).size() < layout->splits->size(),
                      "a path names only other splits");
                checkSettingSplit(*layout, split, 0.3);
                checkSettingSplit(*layout, split, split.ratio);
            }
    }
    return 0;
}
