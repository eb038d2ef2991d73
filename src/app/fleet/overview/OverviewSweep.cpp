/*
 * Flies the model's camera through stops fixed in advance, placing it by elapsed time and not by
 * counting ticks, so late ticks skip positions without lengthening the tour. The starting camera
 * and time are recorded at the start, and every tick posts the next until the last stop is reached
 * or the sweep is stopped. A timer number, raised on start and stop, cuts off posts left from
 * before.
 */
#include "app/fleet/overview/OverviewSweep.hpp"

#include "app/fleet/diagnostics/MainThreadMeter.hpp"
#include "app/fleet/overview/OverviewModel.hpp"
#include "platform/Numbers.hpp"

#include <algorithm>

namespace tolvan {

std::shared_ptr<OverviewSweep> OverviewSweep::make(const std::shared_ptr<OverviewModel>& model,
                                                   std::int64_t legs, double secondsPerLeg,
                                                   double rate) {
    const auto& panes = model->scene().plan.panes;
    if (panes.empty() || legs < 1)
        return nullptr;
    legs = std::min(legs, maximumLegs);
    const double width = model->width(), height = model->height();
    const Camera fitted =
        Camera::fitting(model->scene().plan.bounds, width, height, OverviewModel::fitMargin);
    const auto count = static_cast<std::int64_t>(panes.size());
    std::vector<Camera> stops;
    // With 4 legs and 10 panes the stops are fitted, pane 0, fitted, pane 9 (7919 % 10).
    for (std::int64_t k = 0; k < legs; ++k) {
        // Counted back from the last stop, which is always a pane; the stride jumps across the
        // plan so consecutive pane stops are far apart.
        if ((legs - k) % 2 == 1)
            stops.push_back(Camera::centred(
                panes[static_cast<std::size_t>((k / 2 * 7919) % count)].rect, 1, width, height));
        else
            stops.push_back(fitted);
    }
    return std::make_shared<OverviewSweep>(model, model->mainQueue(), std::move(stops),
                                           secondsPerLeg, rate);
}

OverviewSweep::OverviewSweep(std::weak_ptr<OverviewModel> model, std::shared_ptr<MainQueue> main,
                             std::vector<Camera> stops, double secondsPerLeg, double rate)
    : model_(std::move(model)), main_(std::move(main)), stops_(std::move(stops)),
      secondsPerLeg_(secondsPerLeg), rate_(rate) {}

void OverviewSweep::start() {
    auto model = model_.lock();
    // With the model gone, the first tick finds that out and stops.
    if (model) {
        from_ = model->camera();
        started_ = model->now();
    }
    running_ = true;
    arm(++timer_);
}

void OverviewSweep::arm(std::uint64_t timer) {
    main_->postAfter(1 / rate_, [weak = weak_from_this(), timer] {
        auto self = weak.lock();
        if (!self || !self->running_ || self->timer_ != timer)
            return;
        self->tick();
        // Placing a camera can run callbacks, and the tick itself may have ended the tour, so the
        // flag is read again before re-arming.
        if (self->running_)
            self->arm(timer);
    });
}

void OverviewSweep::stop() {
    running_ = false;
    ++timer_;
}

void OverviewSweep::tick() {
    MainThreadMeter::frame();
    auto model = model_.lock();
    if (!model || !from_) {
        stop();
        return;
    }
    // With 2 seconds per leg, 4.5 seconds in gives t = 2.25: leg 2, from stop 1 to stop 2, with u
    // = 0.25 eased to about 0.156.
    const double t = (model->now() - started_) / secondsPerLeg_;
    const std::int64_t leg = std::max<std::int64_t>(clampToInteger<std::int64_t>(t), 0);
    MainThreadMeter::note("overview.camera");
    if (leg >= static_cast<std::int64_t>(stops_.size())) {
        // Late ticks still end exactly on the last stop.
        stop();
        // Already stopped here, so callbacks of this last placing see the sweep as no longer
        // running.
        model->place(stops_.back());
        return;
    }
    const Camera& start = leg == 0 ? *from_ : stops_[static_cast<std::size_t>(leg - 1)];
    const double u = t - static_cast<double>(leg);
    const double eased = u * u * (3 - 2 * u);
    model->place(start.blended(stops_[static_cast<std::size_t>(leg)], eased, model->width(),
                               model->height()));
}

} // namespace tolvan
