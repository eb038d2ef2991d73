#pragma once
// A timed camera tour of the overview: legs alternate between the fitted overview and single
// panes at zoom 1, ending on a pane, each leg eased (smoothstep) from where the last one ended.
// Started by the control socket to exercise the plane the way a user flying around would.
//
// Threads: the main thread; the ticks run on the model's main queue. The timer holds the sweep
// weakly and the sweep holds the model weakly, so neither keeps the other alive.

#include "core/overview/OverviewLayout.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tolvan {

class MainQueue;
class OverviewModel;

class OverviewSweep : public std::enable_shared_from_this<OverviewSweep> {
public:
    using Camera = OverviewLayout::Camera;
    /// More legs than this are cut to it: the stops are made up front.
    static constexpr std::int64_t maximumLegs = 10000;

    /// The tour of `legs` legs over the model's scene in its current viewport; none when the
    /// plan has no panes or `legs` is below 1. `rate` is ticks per second.
    static std::shared_ptr<OverviewSweep> make(const std::shared_ptr<OverviewModel>& model,
                                               std::int64_t legs, double secondsPerLeg,
                                               double rate);

    /// Remembers the model's camera and the time, and starts ticking.
    void start();
    /// Places the camera for the time now; places the last stop exactly and stops once the time
    /// is past the last leg.
    void tick();
    /// Stops ticking for good.
    void stop();
    bool running() const { return running_; }

    const std::vector<Camera>& stops() const { return stops_; }
    double secondsPerLeg() const { return secondsPerLeg_; }
    double rate() const { return rate_; }
    /// The tour's length in seconds.
    double seconds() const { return static_cast<double>(stops_.size()) * secondsPerLeg_; }

    OverviewSweep(std::weak_ptr<OverviewModel> model, std::shared_ptr<MainQueue> main,
                  std::vector<Camera> stops, double secondsPerLeg, double rate);

private:
    void arm(std::uint64_t timer);

    std::weak_ptr<OverviewModel> model_;
    std::shared_ptr<MainQueue> main_;
    std::vector<Camera> stops_;
    double secondsPerLeg_;
    double rate_;
    std::optional<Camera> from_;
    double started_ = 0;
    bool running_ = false;
    /// The running timer's number; a tick of an older one does nothing.
    std::uint64_t timer_ = 0;
};

} // namespace tolvan
