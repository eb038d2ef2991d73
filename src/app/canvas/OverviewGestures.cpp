/*
 * Turns pointer events into camera moves on the overview model, or into focusing or showing a
 * pane. `press` starts each drag afresh, `drag` marks it, and `release` reads that mark to tell a
 * click from a drag.
 */
#include "app/canvas/OverviewGestures.hpp"

#include "app/fleet/Fleet.hpp"
#include "app/fleet/diagnostics/MainThreadMeter.hpp"
#include "app/fleet/overview/OverviewModel.hpp"

#include <cmath>

namespace tolvan {

void OverviewGestures::scroll(double dx, double dy, bool precise, bool zoomKey, double px,
                              double py) {
    const double m = precise ? 1 : lineStep;
    const OverviewLayout::Camera camera = model_.camera();
    MainThreadMeter::note("overview.camera");
    // The exponential makes equal scrolls multiply the zoom equally: a precise dy of 10 gives a
    // factor of about 1.105, and -10 gives its inverse.
    if (zoomKey)
        model_.place(camera.zoomed(std::exp(0.01 * m * dy), px, py));
    else
        model_.place(camera.panned(m * dx, m * dy));
}

void OverviewGestures::pinch(double magnification, double px, double py) {
    MainThreadMeter::note("overview.camera");
    model_.place(model_.camera().zoomed(1 + magnification, px, py));
}

void OverviewGestures::press(double x, double y) {
    dragged_ = false;
    lastX_ = x;
    lastY_ = y;
}

void OverviewGestures::drag(double x, double y) {
    // Any move counts: there is no threshold below which a drag is still a click.
    dragged_ = true;
    MainThreadMeter::note("overview.camera");
    model_.place(model_.camera().panned(x - lastX_, y - lastY_));
    lastX_ = x;
    lastY_ = y;
}

void OverviewGestures::release(double x, double y) {
    if (secondClick_) {
        secondClick_ = false;
        return;
    }
    if (dragged_)
        return;
    if (std::optional<OverviewLayout::Pane> pane = model_.paneAt(x, y))
        model_.focus(*pane);
}

void OverviewGestures::doubleClick(double x, double y) {
    // Makes the release that follows skip its focus, and that release clears the flag again.
    secondClick_ = true;
    if (std::optional<OverviewLayout::Pane> pane = model_.paneAt(x, y))
        fleet_.show(AgentRef{pane->machine, pane->pane});
}

} // namespace tolvan
