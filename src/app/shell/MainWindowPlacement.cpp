#include "app/shell/MainWindowPlacement.hpp"

#include <algorithm>

namespace tolvan {

MainWindowPlacement MainWindowPlacement::initial(const WindowRect& available,
                                                 const StoredWindow& stored) {
    MainWindowPlacement placement;
    const int areaWidth = std::max(available.width, 1);
    const int areaHeight = std::max(available.height, 1);
    // A minimum taller than the work area would hold the window's bottom (the composer) below
    // the screen's edge even when maximised.
    placement.minimumWidth = std::min(smallestWidth, areaWidth);
    placement.minimumHeight = std::min(smallestHeight, areaHeight);
    const int wanted = stored.width && *stored.width > 0 ? *stored.width : defaultWidth;
    const int wantedHeight = stored.height && *stored.height > 0 ? *stored.height : defaultHeight;
    placement.rect.width = std::clamp(wanted, placement.minimumWidth, areaWidth);
    placement.rect.height = std::clamp(wantedHeight, placement.minimumHeight, areaHeight);
    placement.rect.x = available.x + (areaWidth - placement.rect.width) / 2;
    placement.rect.y = available.y + (areaHeight - placement.rect.height) / 2;
    if (stored.x && stored.y) {
        // A place left on a larger screen, or half beyond an edge, comes back whole: the
        // composer at the window's bottom stays above the panel.
        placement.rect.x =
            std::clamp(*stored.x, available.x, available.x + areaWidth - placement.rect.width);
        placement.rect.y =
            std::clamp(*stored.y, available.y, available.y + areaHeight - placement.rect.height);
    }
    placement.maximized = stored.maximized;
    return placement;
}

WindowRect MainWindowPlacement::framedInside(const WindowRect& available, const WindowRect& client,
                                             const FrameMargins& frame, int minimumWidth,
                                             int minimumHeight) {
    const int roomWidth = std::max(available.width - frame.left - frame.right, 1);
    const int roomHeight = std::max(available.height - frame.top - frame.bottom, 1);
    WindowRect out = client;
    out.width = std::max(std::min(client.width, roomWidth), std::min(minimumWidth, roomWidth));
    out.height = std::max(std::min(client.height, roomHeight), std::min(minimumHeight, roomHeight));
    const int left = available.x + frame.left;
    const int top = available.y + frame.top;
    out.x = std::clamp(client.x, left, std::max(left, left + roomWidth - out.width));
    out.y = std::clamp(client.y, top, std::max(top, top + roomHeight - out.height));
    return out;
}

} // namespace tolvan
