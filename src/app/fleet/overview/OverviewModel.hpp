#pragma once
// The state of the overview, the zoomable plane of every pane of every machine: the scene, the
// viewport size, the camera, which pane cards have their live content built, the focused pane,
// whether the camera rests, and the growth gates that let pane conversations load.
//
// Live content is built only while the camera rests (0.15 s after its last move), one pane per
// frame grant of the text-layout budget, nearest the middle of the view first; after the overview
// is hidden it is torn down at the same pace. The plane view learns of camera changes only through
// `onCamera`; the other state is observed through `addObserver`.
//
// Threads: the main thread only (the fleet's main queue). Delayed work, the build and teardown
// loops and the sweep hold the model weakly and end quietly once it is gone.

#include "agentkit/JSON.hpp"
#include "app/fleet/MainQueue.hpp"
#include "app/fleet/PaneVisibility.hpp"
#include "app/fleet/conversations/ConversationGrowthGate.hpp"
#include "app/fleet/conversations/TextLayoutBudget.hpp"
#include "app/fleet/overview/OverviewScene.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tolvan {

class OverviewSweep;

class OverviewModel : public std::enable_shared_from_this<OverviewModel> {
public:
    using Camera = OverviewLayout::Camera;
    /// The camera counts as resting this long after its last move.
    static constexpr double restDelay = 0.15;
    /// A pane whose content is rebuilt waits this long before building resumes.
    static constexpr double rebuildDelay = 0.25;
    /// Space around the plan in the fitted camera, in points.
    static constexpr double fitMargin = 40;
    static constexpr double zoomIn = 1.25, zoomOut = 0.8;

    /// The observed fields; each observer hears the one that changed.
    enum class Field { scene, size, interactive, focused, built, resting };
    using Observer = std::function<void(Field)>;
    /// Seconds on a steady clock.
    using Clock = std::function<double()>;

    /// A model whose delayed work runs on `main` and whose builds wait on `budget`; `now` is the
    /// clock the sweep times itself by (the steady clock when not given). Hold it in a shared
    /// pointer: its delayed work holds it weakly.
    OverviewModel(std::shared_ptr<MainQueue> main, std::shared_ptr<TextLayoutBudget> budget,
                  Clock now = {});
    OverviewModel(const OverviewModel&) = delete;
    OverviewModel& operator=(const OverviewModel&) = delete;

    void addObserver(Observer observer) { observers_.push_back(std::move(observer)); }

    const OverviewScene& scene() const { return scene_; }
    double width() const { return width_; }
    double height() const { return height_; }
    bool interactive() const { return interactive_; }
    const std::optional<std::string>& focused() const { return focused_; }
    const std::set<std::string>& built() const { return built_; }
    bool resting() const { return resting_; }
    /// Whether the build loop runs.
    bool building() const { return builder_ != nullptr; }
    bool tearingDown() const { return teardown_ != nullptr; }
    const std::shared_ptr<TextLayoutBudget>& budget() const { return budget_; }
    const std::shared_ptr<MainQueue>& mainQueue() const { return main_; }
    double now() const { return now_(); }

    /// The camera the user, a command or the sweep placed; none: the fitted camera.
    const std::optional<Camera>& placed() const { return placed_; }
    /// Places a camera (none: back to the fitted one) and runs cameraMoved().
    void place(std::optional<Camera> camera);
    /// The current camera: the placed one, else the plan's bounds fitted into the viewport.
    Camera camera() const;
    /// Enters the moving state, tells `onCamera` and re-arms the rest debounce; after every
    /// camera write.
    void cameraMoved();

    /// A new viewport size; an equal one does nothing.
    void resize(double width, double height);
    /// Installs a newly built scene: built panes, the focus and the gates keep only panes it
    /// still has; an equal scene only schedules building.
    void refreshScene(OverviewScene scene);
    /// The overview left the screen: building and the sweep stop, built content is torn down.
    void hide();
    /// Zooms in (above 0) or out about the middle of the view, within 0.03 to 1; none: back to
    /// the fitted camera.
    void zoomStep(std::optional<double> direction);
    /// Focuses the pane and centres it at zoom 1.
    void focus(const OverviewLayout::Pane& pane);
    /// The pane whose centre on screen is nearest the middle of the view (the earlier in plan
    /// order on a tie); none on an empty plan.
    std::optional<OverviewLayout::Pane> paneNearestCentre() const;
    /// The first pane in plan order under a view point (left and top edges in, right and bottom
    /// out).
    std::optional<OverviewLayout::Pane> paneAt(double x, double y) const;
    /// Builds one pane's content again: drops it from `built` and resumes building 0.25 s later;
    /// a key that is not built is ignored.
    void rebuild(const std::string& key);

    /// The pane card's growth gate, made (closed, or open when the gate rule says so) on first use.
    std::shared_ptr<ConversationGrowthGate> gate(const std::string& key);
    const std::map<std::string, std::shared_ptr<ConversationGrowthGate>>& growthGates() const {
        return growthGates_;
    }
    /// The pane under the pointer; set by the pane card's hover, which then calls syncGates().
    std::optional<std::string> pointedPane;
    /// Opens exactly the gates of the pointed and the focused pane while interactive.
    void syncGates();

    /// The control socket's method "overview": rebuild, look, focus, sweep, fit or the state.
    JSON control(const JSON& params);
    /// The camera tour last started; stopped ones stay until the next replaces them.
    const std::shared_ptr<OverviewSweep>& sweep() const { return sweep_; }
    /// Stops the running sweep, keeping it.
    void stopSweep();

    /// Installed by the plane view: applies a camera to the plane.
    std::function<void(const Camera&)> onCamera;
    /// Installed by the plane view: the largest distance, in points, between where visible cards
    /// are drawn and where the camera puts them; none when nothing was measured.
    std::function<std::optional<double>()> measurePlacement;
    /// Whether the overview is on screen; set by the view that holds it, read by pane cards.
    PaneVisibility visibility;

private:
    /// A cancellable run of the build or teardown loop.
    struct Task {
        bool cancelled = false;
    };

    void notify(Field field);
    void setResting(bool resting);
    void setBuilt(std::set<std::string> built);
    void setFocused(std::optional<std::string> focused);
    void comeToRest();
    void updateInteractive();
    void tellCamera();
    void scheduleBuild();
    void buildTurn(const std::shared_ptr<Task>& task);
    /// Builds the next pane; whether there was one.
    bool buildNext();
    void teardownTurn(const std::shared_ptr<Task>& task);
    /// The viewport's middle kept still while the zoom becomes `zoom`.
    Camera zoomedAboutMiddle(const Camera& from, double zoom) const;

    std::shared_ptr<MainQueue> main_;
    std::shared_ptr<TextLayoutBudget> budget_;
    Clock now_;
    std::vector<Observer> observers_;

    OverviewScene scene_ = OverviewScene::empty();
    double width_ = 0, height_ = 0;
    std::optional<Camera> placed_;
    bool interactive_ = false;
    std::optional<std::string> focused_;
    std::set<std::string> built_;
    bool resting_ = true;
    std::shared_ptr<OverviewSweep> sweep_;
    std::map<std::string, std::shared_ptr<ConversationGrowthGate>> growthGates_;
    bool gatesInteractive_ = false;
    std::optional<std::string> gatesFocused_;
    /// The pending rest: only the item posted with this number comes to rest.
    std::uint64_t restTicket_ = 0;
    std::shared_ptr<Task> builder_;
    std::shared_ptr<Task> teardown_;
};

} // namespace tolvan
