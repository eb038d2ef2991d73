/*
 * Moves a camera over a planned scene of panes, and builds or tears down their content one pane
 * per turn of a text budget. Placing the camera ends its rest and arms a timer; once it rests
 * again, build turns start and pick each pane from the scene and camera of that moment. Builder
 * and teardown each keep a Task in a slot, whose cancelled flag stops a turn already queued.
 * Queued work holds the model weakly, so the model must be owned by a shared_ptr for any of it to
 * run.
 */
#include "app/fleet/overview/OverviewModel.hpp"

#include "app/fleet/diagnostics/MainThreadMeter.hpp"
#include "app/fleet/overview/OverviewSweep.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tolvan {

OverviewModel::OverviewModel(std::shared_ptr<MainQueue> main,
                             std::shared_ptr<TextLayoutBudget> budget, Clock now)
    : main_(std::move(main)), budget_(std::move(budget)), now_(std::move(now)) {
    // An empty clock is replaced by steady seconds, which no change of the system's time moves.
    if (!now_)
        now_ = [] {
            return std::chrono::duration<double>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
}

void OverviewModel::notify(Field field) {
    for (const Observer& observer : observers_)
        observer(field);
}

void OverviewModel::setResting(bool resting) {
    if (resting == resting_)
        return;
    resting_ = resting;
    notify(Field::resting);
}

void OverviewModel::setBuilt(std::set<std::string> built) {
    if (built == built_)
        return;
    // Stored before the notification, so an observer that reads the model sees the new set.
    built_ = std::move(built);
    notify(Field::built);
}

void OverviewModel::setFocused(std::optional<std::string> focused) {
    if (focused == focused_)
        return;
    focused_ = std::move(focused);
    notify(Field::focused);
}

// The camera -----------------------------------------------------------------------------------

OverviewLayout::Camera OverviewModel::camera() const {
    if (placed_)
        return *placed_;
    // Recomputed on every read, so a fitted overview follows the scene and the size.
    return Camera::fitting(scene_.plan.bounds, width_, height_, fitMargin);
}

OverviewLayout::Camera OverviewModel::zoomedAboutMiddle(const Camera& from, double zoom) const {
    return {zoom, width_ / 2 - (width_ / 2 - from.x) / from.zoom * zoom,
            height_ / 2 - (height_ / 2 - from.y) / from.zoom * zoom};
}

void OverviewModel::place(std::optional<Camera> camera) {
    placed_ = camera;
    cameraMoved();
}

void OverviewModel::tellCamera() {
    if (onCamera)
        onCamera(camera());
}

void OverviewModel::cameraMoved() {
    // Rest must end before updateInteractive reads it, so a moving camera is not interactive at
    // any zoom.
    setResting(false);
    updateInteractive();
    tellCamera();
    // Each move re-arms the debounce: only the item of the last move of a run comes to rest.
    const std::uint64_t ticket = ++restTicket_;
    main_->postAfter(restDelay, [weak = weak_from_this(), ticket] {
        if (auto self = weak.lock(); self && self->restTicket_ == ticket)
            self->comeToRest();
    });
}

void OverviewModel::comeToRest() {
    MainThreadMeter::note("overview.rest");
    // A camera left just short of native size snaps to it, where text is sharp; a fitted camera
    // follows the scene and is never snapped.
    if (placed_ && placed_->zoom >= OverviewLayout::snapToNativeLow &&
        placed_->zoom < OverviewLayout::snapToNativeHigh)
        placed_ = zoomedAboutMiddle(*placed_, 1);
    // The snap wrote placed_ directly, since place would end the rest and arm the timer again.
    // Rest is set after it, so a zoom raised to 1 counts as interactive, and before scheduleBuild,
    // which does nothing without it.
    setResting(true);
    updateInteractive();
    tellCamera();
    scheduleBuild();
}

void OverviewModel::updateInteractive() {
    const bool interactive = resting_ && camera().zoom >= 1;
    if (interactive != interactive_) {
        interactive_ = interactive;
        notify(Field::interactive);
    }
    // Runs even when interactive_ stayed the same, because the focused pane may have changed, as
    // in refreshScene.
    syncGates();
}

void OverviewModel::zoomStep(std::optional<double> direction) {
    if (!direction) {
        place(std::nullopt);
        return;
    }
    // Starts from the camera in effect, so a step out of the fitted view leaves a placed camera
    // that no longer follows the scene.
    const Camera current = camera();
    MainThreadMeter::note("overview.camera");
    double zoom = current.zoom * (*direction > 0 ? zoomIn : zoomOut);
    if (zoom <= Camera::minimumZoom)
        zoom = Camera::minimumZoom;
    if (zoom > Camera::maximumZoom)
        zoom = Camera::maximumZoom;
    place(zoomedAboutMiddle(current, zoom));
}

void OverviewModel::focus(const OverviewLayout::Pane& pane) {
    setFocused(pane.id());
    syncGates();
    MainThreadMeter::note("overview.camera");
    // Zoom 1 is the least that updateInteractive accepts, so the pane takes input once the camera
    // rests.
    place(Camera::centred(pane.rect, 1, width_, height_));
}

std::optional<OverviewLayout::Pane> OverviewModel::paneNearestCentre() const {
    const Camera c = camera();
    std::optional<OverviewLayout::Pane> nearest;
    double best = 0;
    for (const OverviewLayout::Pane& pane : scene_.plan.panes) {
        const double dx = c.x + c.zoom * pane.rect.midX() - width_ / 2;
        const double dy = c.y + c.zoom * pane.rect.midY() - height_ / 2;
        const double distance = std::hypot(dx, dy);
        // Strictly nearer, so of two panes equally far from the middle the earlier in the plan
        // wins.
        if (!nearest || distance < best) {
            nearest = pane;
            best = distance;
        }
    }
    return nearest;
}

std::optional<OverviewLayout::Pane> OverviewModel::paneAt(double x, double y) const {
    const auto [px, py] = camera().onPlane(x, y);
    for (const OverviewLayout::Pane& pane : scene_.plan.panes)
        if (pane.rect.contains(px, py))
            return pane;
    return std::nullopt;
}

// Scene and size -------------------------------------------------------------------------------

void OverviewModel::resize(double width, double height) {
    if (width == width_ && height == height_)
        return;
    width_ = width;
    height_ = height;
    notify(Field::size);
    // A fitted camera depends on the size and has just changed; a placed one keeps its offset.
    // Neither restarts the rest timer.
    tellCamera();
    updateInteractive();
    scheduleBuild();
}

void OverviewModel::refreshScene(OverviewScene scene) {
    MainThreadMeter::note("overview.scene");
    // Shown again: what is still built stays built.
    if (teardown_) {
        teardown_->cancelled = true;
        teardown_.reset();
    }
    if (scene == scene_) {
        // The same scene may still have panes to build, since hide cancels the builder and its
        // teardown may have taken some.
        scheduleBuild();
        return;
    }
    scene_ = std::move(scene);
    notify(Field::scene);
    const auto& present = scene_.placed;
    if (std::any_of(built_.begin(), built_.end(),
                    [&](const std::string& key) { return !present.contains(key); })) {
        std::set<std::string> kept;
        for (const std::string& key : built_)
            if (present.contains(key))
                kept.insert(key);
        setBuilt(std::move(kept));
    }
    if (focused_ && !present.contains(*focused_))
        setFocused(std::nullopt);
    // A pane that comes back later gets a new gate, not the one dropped here.
    std::erase_if(growthGates_, [&](const auto& item) { return !present.contains(item.first); });
    updateInteractive();
    tellCamera();
    scheduleBuild();
}

// Gates ----------------------------------------------------------------------------------------

void OverviewModel::syncGates() {
    gatesInteractive_ = interactive_;
    gatesFocused_ = focused_;
    // With one pane pointed at, another focused and a third neither, the first two gates open and
    // the third stays shut; without interactive_ all are shut.
    for (const auto& [key, gate] : growthGates_)
        gate->set(gatesInteractive_ && (key == pointedPane || key == gatesFocused_));
}

std::shared_ptr<ConversationGrowthGate> OverviewModel::gate(const std::string& key) {
    auto& slot = growthGates_[key];
    if (!slot) {
        slot = std::make_shared<ConversationGrowthGate>();
        // Uses the values of the last sync, so a gate made between syncs agrees with the others.
        slot->set(gatesInteractive_ && (key == pointedPane || key == gatesFocused_));
    }
    return slot;
}

// Building and teardown ------------------------------------------------------------------------

void OverviewModel::scheduleBuild() {
    // A running builder needs no restart after a change, because buildNext reads the scene and
    // camera anew each turn.
    if (builder_ || !resting_ || (width_ == 0 && height_ == 0))
        return;
    builder_ = std::make_shared<Task>();
    buildTurn(builder_);
}

void OverviewModel::buildTurn(const std::shared_ptr<Task>& task) {
    auto end = [](OverviewModel& model, const std::shared_ptr<Task>& task) {
        // After a cancellation the slot may already hold a newer builder, which this older task
        // must not clear.
        if (model.builder_ == task)
            model.builder_.reset();
    };
    if (task->cancelled) {
        end(*this, task);
        return;
    }
    budget_->take(TextLayoutBudget::frameCharacters, [weak = weak_from_this(), task, end] {
        auto self = weak.lock();
        if (!self)
            return;
        // The flag is read again after buildNext, because the observers it notifies may have
        // cancelled the task.
        if (!task->cancelled && self->buildNext() && !task->cancelled)
            self->buildTurn(task);
        else
            end(*self, task);
    });
}

bool OverviewModel::buildNext() {
    if (!resting_)
        return false;
    std::optional<OverviewLayout::Pane> next =
        OverviewLayout::nextToBuild(scene_.plan.panes, camera(), width_, height_, built_);
    if (!next)
        return false;
    MainThreadMeter::note("overview.build");
    // Edited as a copy: setBuilt compares it with built_ and would notify no one had built_ itself
    // been changed.
    std::set<std::string> built = built_;
    built.insert(next->id());
    setBuilt(std::move(built));
    return true;
}

void OverviewModel::hide() {
    if (builder_) {
        builder_->cancelled = true;
        builder_.reset();
    }
    stopSweep();
    if (teardown_ || built_.empty())
        return;
    teardown_ = std::make_shared<Task>();
    teardownTurn(teardown_);
}

void OverviewModel::teardownTurn(const std::shared_ptr<Task>& task) {
    budget_->take(TextLayoutBudget::frameCharacters, [weak = weak_from_this(), task] {
        auto self = weak.lock();
        if (!self || task->cancelled)
            return; // whoever cancelled it cleared the slot
        // A rebuild between turns may have taken the last pane already. Three built panes
        // otherwise take three turns, and the third clears the slot.
        if (!self->built_.empty()) {
            std::set<std::string> built = self->built_;
            built.erase(built.begin());
            self->setBuilt(std::move(built));
        }
        if (self->built_.empty()) {
            if (self->teardown_ == task)
                self->teardown_.reset();
            return;
        }
        self->teardownTurn(task);
    });
}

void OverviewModel::rebuild(const std::string& key) {
    if (!built_.contains(key))
        return;
    std::set<std::string> built = built_;
    built.erase(key);
    setBuilt(std::move(built));
    // A builder left running could put the pane back on its next turn, before the delay is over.
    if (builder_) {
        builder_->cancelled = true;
        builder_.reset();
    }
    main_->postAfter(rebuildDelay, [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->scheduleBuild();
    });
}

void OverviewModel::stopSweep() {
    if (sweep_)
        sweep_->stop();
}

} // namespace tolvan
