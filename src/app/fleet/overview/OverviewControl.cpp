// The control socket's method "overview": drives and reads the overview without a pointer, so a
// script can rebuild a pane's content, point the camera, fly a sweep or wait for it to settle.
// Nothing is refused: a parameter of the wrong kind takes its default.

#include "app/fleet/diagnostics/MainThreadMeter.hpp"
#include "app/fleet/overview/OverviewModel.hpp"
#include "app/fleet/overview/OverviewSweep.hpp"
#include "platform/Numbers.hpp"

#include <cmath>

namespace tolvan {

namespace {

double number(const JSON& params, std::string_view key, double fallback) {
    return params.doubleMember(key).value_or(fallback);
}

/// A number that must be finite and above 0 to mean anything (a zoom, a duration, a rate).
double positive(const JSON& params, std::string_view key, double fallback) {
    const double value = number(params, key, fallback);
    return std::isfinite(value) && value > 0 ? value : fallback;
}

/// The pane "pane" selects: truncated, held within the plan (below 0 the first, past the end
/// the last).
const OverviewLayout::Pane& selectedPane(const OverviewLayout::Plan& plan, const JSON& params) {
    const auto index = clampToInteger<std::int64_t>(number(params, "pane", 0));
    const auto last = static_cast<std::int64_t>(plan.panes.size()) - 1;
    return plan.panes[static_cast<std::size_t>(std::clamp<std::int64_t>(index, 0, last))];
}

} // namespace

JSON OverviewModel::control(const JSON& params) {
    const SharedString* given = params.stringMember("action");
    const std::string action = given ? std::string(*given) : "state";
    const auto& panes = scene_.plan.panes;

    if (action == "rebuild") {
        if (panes.empty())
            return JSON::Object{};
        const std::string key = selectedPane(scene_.plan, params).id();
        rebuild(key);
        return JSON::Object{{"rebuilt", key}};
    }
    if (action == "look") {
        stopSweep();
        if (panes.empty())
            return JSON::Object{};
        // Any positive zoom is taken as given, beyond the range of steps and pinches.
        const double zoom = positive(params, "zoom", 0.35);
        const OverviewLayout::Rect& rect = selectedPane(scene_.plan, params).rect;
        MainThreadMeter::note("overview.camera");
        place(Camera::centred(rect, zoom, width_, height_));
        return JSON::Object{{"zoom", camera().zoom}};
    }
    if (action == "focus") {
        stopSweep();
        std::optional<OverviewLayout::Pane> nearest = paneNearestCentre();
        if (!nearest)
            return JSON::Object{};
        focus(*nearest);
        return JSON::Object{{"focused", nearest->id()}};
    }
    if (action == "sweep") {
        stopSweep();
        const auto legs = clampToInteger<std::int64_t>(number(params, "legs", 8));
        sweep_ =
            OverviewSweep::make(shared_from_this(), legs, positive(params, "seconds_per_leg", 1.25),
                                positive(params, "rate", 120));
        if (!sweep_)
            return JSON::Object{{"seconds", 0}};
        sweep_->start();
        return JSON::Object{{"seconds", sweep_->seconds()}};
    }
    if (action == "fit") {
        stopSweep();
        place(std::nullopt);
        return JSON::Object{};
    }
    std::optional<double> placement = measurePlacement ? measurePlacement() : std::nullopt;
    return JSON::Object{{"settled", !builder_ && budget_->idle()},
                        {"panes", static_cast<std::int64_t>(panes.size())},
                        {"tabs", static_cast<std::int64_t>(scene_.plan.blocks.size())},
                        {"built", static_cast<std::int64_t>(built_.size())},
                        {"focused", focused_ ? JSON(*focused_) : JSON()},
                        {"interactive", interactive_},
                        {"zoom", camera().zoom},
                        {"placement_error", placement ? JSON(*placement) : JSON()}};
}

} // namespace tolvan
