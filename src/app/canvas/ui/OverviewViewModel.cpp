/*
 * Connects the overview's model to its view: it turns the scene into rows for blocks, cards and
 * headings, and hands pointer input to the gestures. Model changes arrive through one observer and
 * the camera callback, which refresh the rows they affect. Two timers spread the costly work:
 * `frames_` grants conversation builds one at a time, and `commitTicks_` hands cards the pointer.
 * A card's view asks with `requestBuild`, waits for `buildGranted`, and can then fetch its object
 * with `conversation`. The model's built set governs all of this: a card that leaves it loses its
 * conversation, its commit and its place in the queue.
 */
#include "app/canvas/ui/OverviewViewModel.hpp"

#include "app/canvas/ObjectMenus.hpp"
#include "app/canvas/OverviewHeading.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/diagnostics/MainThreadMeter.hpp"
#include "app/fleet/overview/OverviewModel.hpp"
#include "app/fleet/ui/RowsModel.hpp"

#include <QClipboard>
#include <QGuiApplication>

namespace tolvan {

namespace {

QVariantMap rect(const OverviewLayout::Rect& r) {
    return {{"planeX", r.x}, {"planeY", r.y}, {"planeWidth", r.width}, {"planeHeight", r.height}};
}

/// The plan's panes whose cards are built, in plan order.
std::vector<OverviewLayout::Pane> builtPanes(const OverviewModel& model) {
    // Walks the plan and not the built set, so that the cards keep the plan's order when
    // `commits_` chooses among them.
    std::vector<OverviewLayout::Pane> built;
    for (const OverviewLayout::Pane& pane : model.scene().plan.panes)
        if (model.built().contains(pane.id()))
            built.push_back(pane);
    return built;
}

} // namespace

// The row models get no Qt parent because the unique pointers own them. The names listed here are
// the keys that `refreshCards` and `buildHeadings` put into their rows, so the two must change
// together.
OverviewViewModel::OverviewViewModel(Fleet& fleet, QObject* parent)
    : QObject(parent), fleet_(fleet), model_(fleet.overview()), gestures_(fleet, model_),
      blocks_(std::make_unique<RowsModel>(
          QStringList{"key", "planeX", "planeY", "planeWidth", "planeHeight"}, nullptr)),
      panes_(std::make_unique<RowsModel>(
          QStringList{"key", "machine", "pane", "planeX", "planeY", "planeWidth", "planeHeight",
                      "title", "status", "detail", "tone", "statusTone", "focused", "built"},
          nullptr)),
      headings_(std::make_unique<RowsModel>(
          QStringList{"key", "title", "drawnTitle", "section", "screenX", "screenBottom", "shown"},
          nullptr)) {
    // The plane is this view-model's: it takes the model's one camera callback.
    model_.onCamera = [this](const OverviewLayout::Camera&) {
        // The plane's view drawn at the camera's new place.
        MainThreadMeter::note("overview.frame");
        emit cameraChanged();
        // Headings are placed in screen coordinates and must follow each camera move. Blocks and
        // cards keep plane coordinates, so their rows need no refresh here.
        refreshHeadings();
        startCommitting();
    };
    // The model outlives a closed window's view-models: its observer ends with this one.
    model_.addObserver([this, alive = std::weak_ptr<bool>(alive_)](OverviewModel::Field field) {
        if (!alive.lock())
            return;
        switch (field) {
        case OverviewModel::Field::scene:
            // A new plan hands the pointer out afresh; new titles or statuses keep it.
            commits_.mount(model_.scene().plan);
            refreshCards();
            startCommitting();
            break;
        case OverviewModel::Field::built:
            // Forgets the commits of cards that are no longer built, so a card built again later
            // does not inherit its old entry.
            std::erase_if(commits_.committed, [this](const auto& entry) {
                return !model_.built().contains(entry.first);
            });
            refreshCards();
            startCommitting();
            break;
        // Focus changes a card's `focused` and `tone` values, but neither its place nor its right
        // to the pointer.
        case OverviewModel::Field::focused:
            refreshCards();
            break;
        // Headings are placed against the view's size; the rows of blocks and cards do not depend
        // on it.
        case OverviewModel::Field::size:
            refreshHeadings();
            break;
        case OverviewModel::Field::interactive:
        case OverviewModel::Field::resting:
            emit changed();
            // Committing does not start while the model is not interactive, so it gets another
            // chance when that changes.
            startCommitting();
            break;
        }
    });
    // One display frame apart; a frame after each grant is held for the new conversation.
    frames_.setInterval(16);
    connect(&frames_, &QTimer::timeout, this, [this] { grantBuild(); });
    // Cards are handed the pointer at most one a tick, 120 ticks a second.
    commitTicks_.setInterval(8);
    connect(&commitTicks_, &QTimer::timeout, this, [this] { commitNext(); });
    clock_.start();
    // Fills the rows from the scene as it stands, since the observer only hears of later changes.
    refreshCards();
}

OverviewViewModel::~OverviewViewModel() {
    // These callbacks hold a raw `this` with no liveness flag, unlike the observer, so they must
    // be cleared before the model can call them again.
    model_.onCamera = nullptr;
    model_.measurePlacement = nullptr;
}

namespace {

/// The item named `name` among `root`'s descendants.
QQuickItem* descendantNamed(QQuickItem* root, const QString& name) {
    // Searches depth first and tests a child before its own descendants; the first match wins.
    for (QQuickItem* child : root->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem* found = descendantNamed(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

void OverviewViewModel::attachPlane(QQuickItem* plane) {
    MainThreadMeter::note("overview.make");
    plane_ = plane;
    model_.measurePlacement = [this]() -> std::optional<double> {
        // Without a plane in a window nothing is drawn, so there is no error to measure.
        if (!plane_ || !plane_->window())
            return std::nullopt;
        // Each card as the scene places it, against where the plane view draws it now.
        std::vector<OverviewCommits::Placed> cards;
        for (const OverviewLayout::Pane& pane : model_.scene().plan.panes) {
            OverviewCommits::Placed placed{pane.rect, std::nullopt};
            // Cards are found by object name, so the view must name each one "overview-card-"
            // followed by the pane's id.
            QQuickItem* card =
                descendantNamed(plane_, "overview-card-" + QString::fromStdString(pane.id()));
            // A card that is not found, or that sits in another window, keeps an empty `drawn` but
            // still goes into the list.
            if (card && card->window() == plane_->window()) {
                QRectF drawn =
                    card->mapRectToItem(plane_, QRectF(0, 0, card->width(), card->height()));
                placed.drawn =
                    OverviewLayout::Rect{drawn.x(), drawn.y(), drawn.width(), drawn.height()};
            }
            cards.push_back(placed);
        }
        return OverviewCommits::placementError(cards, model_.camera(), plane_->width(),
                                               plane_->height());
    };
}

double OverviewViewModel::zoom() const {
    return model_.camera().zoom;
}
double OverviewViewModel::cameraX() const {
    return model_.camera().x;
}
double OverviewViewModel::cameraY() const {
    return model_.camera().y;
}
bool OverviewViewModel::interactive() const {
    return model_.interactive();
}
QObject* OverviewViewModel::blocks() const {
    return blocks_.get();
}
QObject* OverviewViewModel::panes() const {
    return panes_.get();
}
QObject* OverviewViewModel::headings() const {
    return headings_.get();
}

// Rebuilds the rows of blocks and cards from the current scene, after dropping what belongs to
// cards no longer built. The headings are refreshed last.
void OverviewViewModel::refreshCards() {
    MainThreadMeter::note("overview.update");
    const OverviewScene& scene = model_.scene();
    std::vector<QVariantMap> blocks;
    for (const OverviewLayout::Block& block : scene.plan.blocks) {
        QVariantMap row = rect(block.rect);
        row.insert("key", QString::fromStdString(block.id()));
        blocks.push_back(std::move(row));
    }
    blocks_->setRows(std::move(blocks));

    // A card shows its pane's title and status above its conversation, or one line about the
    // pane until the conversation is built. A card no longer built lets its conversation go.
    for (auto it = conversations_.begin(); it != conversations_.end();) {
        if (model_.built().contains(it->first)) {
            ++it;
            continue;
        }
        // Deletion waits for the event loop, so code still running in the conversation can finish.
        // The entry is erased at once, so `conversation` no longer returns the object.
        it->second->deleteLater();
        it = conversations_.erase(it);
    }
    // A card that leaves the built set or the placed panes is forgotten here, so its next mounting
    // is noted again.
    std::erase_if(mounted_, [this, &scene](const std::string& key) {
        return !model_.built().contains(key) || !scene.placed.contains(key);
    });
    std::vector<QVariantMap> panes;
    for (const OverviewLayout::Pane& pane : scene.plan.panes) {
        MainThreadMeter::note("overview.pane");
        const std::string key = pane.id();
        // A built pane's card is mounted on the plane with its conversation, once.
        if (model_.built().contains(key) && mounted_.insert(key).second)
            MainThreadMeter::note("overview.mount");
        auto found = scene.panes.find(key);
        // A pane may be in the plan without an entry in the scene. Its card then shows the pane id
        // as title, with empty status and detail.
        const OverviewScene::Pane* entry = found != scene.panes.end() ? &found->second : nullptr;
        const bool focused = model_.focused() == key;
        const std::string detail = entry ? entry->detail : std::string();
        QVariantMap row = rect(pane.rect);
        row.insert("key", QString::fromStdString(key));
        row.insert("machine", QString::fromStdString(pane.machine));
        row.insert("pane", QString::fromStdString(pane.pane));
        row.insert("title", QString::fromStdString(entry ? entry->title : pane.pane));
        const std::string_view status = entry ? entry->status.text() : std::string_view();
        row.insert("status",
                   QString::fromUtf8(status.data(), static_cast<qsizetype>(status.size())));
        row.insert("detail", QString::fromStdString(detail));
        row.insert("tone", QString::fromStdString(OverviewScene::tone(entry, focused)));
        // Asked for as if unfocused, so the status keeps its own tone while `tone` follows the
        // focus.
        row.insert("statusTone", QString::fromStdString(OverviewScene::tone(entry, false)));
        row.insert("focused", focused);
        row.insert("built", model_.built().contains(key));
        panes.push_back(std::move(row));
    }
    panes_->setRows(std::move(panes));
    refreshHeadings();
}

void OverviewViewModel::refreshHeadings() {
    // The first build makes every heading's text at once: it waits for a frame of the shared
    // text-layout allowance, and builds the newest scene's headings when it comes.
    if (headings_->rowCount() == 0) {
        // One request is enough, since the grant reads the scene at the moment it arrives. Camera
        // moves and refreshes in between would otherwise each queue another.
        if (headingsWaiting_)
            return;
        headingsWaiting_ = true;
        model_.budget()->take(TextLayoutBudget::frameCharacters,
                              [this, alive = std::weak_ptr<bool>(alive_)] {
                                  if (!alive.lock())
                                      return;
                                  // Cleared before building, so that if the scene has no headings
                                  // and the list stays empty, a later refresh can ask for a frame
                                  // again.
                                  headingsWaiting_ = false;
                                  buildHeadings();
                              });
        return;
    }
    buildHeadings();
}

// Places every heading for the present camera and view size. Headings out of view keep their row
// with `shown` false.
void OverviewViewModel::buildHeadings() {
    MainThreadMeter::note("overview.headings");
    const OverviewLayout::Camera camera = model_.camera();
    std::vector<QVariantMap> rows;
    for (const OverviewHeading& heading : OverviewHeading::of(model_.scene())) {
        const OverviewHeading::Placement placed =
            heading.place(camera, model_.width(), model_.height());
        rows.push_back({{"key", QString::fromStdString(heading.key)},
                        {"title", QString::fromStdString(heading.title)},
                        {"drawnTitle", QString::fromStdString(heading.drawn)},
                        {"section", heading.isSection},
                        {"screenX", placed.x},
                        {"screenBottom", placed.bottom},
                        {"shown", placed.visible}});
    }
    headings_->setRows(std::move(rows));
}

void OverviewViewModel::resize(double width, double height) {
    model_.resize(width, height);
}

// Reaches only the conversations that exist now; one made later reads the same flag in
// `conversation`.
void OverviewViewModel::setOnScreen(bool onScreen) {
    model_.visibility.setOnScreen(onScreen);
    // Its cards' conversations are in sight while the overview is.
    for (const auto& [key, conversation] : conversations_)
        conversation->setProperty("onScreen", onScreen);
}

void OverviewViewModel::scroll(double dx, double dy, bool precise, bool zoomKey, double x,
                               double y) {
    gestures_.scroll(dx, dy, precise, zoomKey, x, y);
}

void OverviewViewModel::pinch(double magnification, double x, double y) {
    gestures_.pinch(magnification, x, y);
}

void OverviewViewModel::press(double x, double y) {
    gestures_.press(x, y);
}

void OverviewViewModel::drag(double x, double y) {
    gestures_.drag(x, y);
}

void OverviewViewModel::release(double x, double y) {
    gestures_.release(x, y);
}

void OverviewViewModel::doubleClick(double x, double y) {
    gestures_.doubleClick(x, y);
}

void OverviewViewModel::close() {
    // Closing from another screen does nothing, so a late call cannot pull the user away from it.
    if (fleet_.screen() == Screen::overview)
        fleet_.setScreen(Screen::home);
}

void OverviewViewModel::hover(const QString& key, bool inside) {
    const std::string pane = key.toStdString();
    // Entering one card may be reported before leaving the last. After "B inside", a late "A
    // outside" finds B as the pointed pane and leaves it alone.
    if (inside)
        model_.pointedPane = pane;
    else if (model_.pointedPane == pane)
        model_.pointedPane.reset();
    // Called after `pointedPane` is settled, so the gates are worked out from the new value.
    model_.syncGates();
}

// Looks the key up in the present plan, so a pane that has left it gives none even if its card
// still asks.
std::optional<AgentRef> OverviewViewModel::paneOf(const std::string& key) const {
    for (const OverviewLayout::Pane& pane : model_.scene().plan.panes)
        if (pane.id() == key)
            return AgentRef{pane.machine, pane.pane};
    return std::nullopt;
}

// Queues the card once, however often it asks, and starts the timer if it is at rest. The grant
// comes from a tick, never from within this call.
void OverviewViewModel::requestBuild(const QString& key) {
    std::string id = key.toStdString();
    if (std::find(waitingBuilds_.begin(), waitingBuilds_.end(), id) == waitingBuilds_.end())
        waitingBuilds_.push_back(std::move(id));
    if (!frames_.isActive())
        frames_.start();
}

// Grants at most one build every second tick, about 32 ms apart. With A and B waiting, the first
// tick grants A, the second is held, the third grants B, the fourth is held and the fifth finds
// the queue empty and stops the timer.
void OverviewViewModel::grantBuild() {
    if (holdFrame_) {
        holdFrame_ = false;
        return;
    }
    // Cards that left the built set since they asked wait no more.
    while (!waitingBuilds_.empty() && !model_.built().contains(waitingBuilds_.front()))
        waitingBuilds_.pop_front();
    if (waitingBuilds_.empty()) {
        frames_.stop();
        return;
    }
    QString key = QString::fromStdString(waitingBuilds_.front());
    // Taken off the queue before the signal, so a card that asks again while handling its grant is
    // queued anew.
    waitingBuilds_.pop_front();
    holdFrame_ = true;
    emit buildGranted(key);
}

// Returns the card's conversation, making it on the first call and the same object after that. It
// stays in `conversations_` until `refreshCards` finds the card no longer built.
QObject* OverviewViewModel::conversation(const QString& key) {
    const std::string id = key.toStdString();
    if (auto found = conversations_.find(id); found != conversations_.end())
        return found->second;
    std::optional<AgentRef> ref = paneOf(id);
    // Null when no factory is set, when the plan has no such pane or when its card is not built;
    // nothing is stored, so a later call can still succeed.
    if (!makeConversation || !ref || !model_.built().contains(id))
        return nullptr;
    QObject* made = makeConversation(this);
    // The properties are set by name, so the object made by the factory must declare these names
    // for the values to reach it.
    made->setProperty("onScreen", model_.visibility.onScreen());
    made->setProperty("machine", QString::fromStdString(ref->machine));
    made->setProperty("pane", QString::fromStdString(ref->pane));
    conversations_[id] = made;
    return made;
}

void OverviewViewModel::fleetChanged(FleetProperty property) {
    if (!conversationChanged)
        return;
    for (const auto& [key, conversation] : conversations_)
        conversationChanged(conversation, property);
}

// A key the plan no longer holds gives an empty list of actions, which still goes through `menu_`
// and so replaces what was shown before. The callback puts text on the clipboard.
QVariantList OverviewViewModel::paneMenu(const QString& key) {
    std::vector<MenuAction> items;
    if (std::optional<AgentRef> ref = paneOf(key.toStdString()))
        items = ObjectMenus::pane(fleet_, *ref, true, false, [](const std::string& text) {
            QGuiApplication::clipboard()->setText(QString::fromStdString(text));
        });
    return menu_.show(std::move(items));
}

void OverviewViewModel::runMenu(int index) {
    menu_.run(index);
}

void OverviewViewModel::startCommitting() {
    if (commitTicks_.isActive() || !model_.interactive())
        return;
    // Only asks whether a card is due, so the timer does not start for nothing; the commit itself
    // is made by `commitNext`.
    if (commits_.next(builtPanes(model_), model_.camera(), model_.width(), model_.height()))
        commitTicks_.start();
}

void OverviewViewModel::commitNext() {
    // Seconds since the constructor started the clock: 1,500,000,000 ns become 1.5.
    const double now = static_cast<double>(clock_.nsecsElapsed()) / 1e9;
    switch (commits_.step(model_.interactive(), builtPanes(model_), model_.camera(), model_.width(),
                          model_.height(), now)) {
    case OverviewCommits::Step::committed:
        MainThreadMeter::note("overview.commit");
        break;
    // The timer keeps running, so the step is tried again at the next tick with the state of that
    // moment.
    case OverviewCommits::Step::waited:
        break;
    // The timer rests until a change of the camera, the scene, the built set or the interactive
    // state calls `startCommitting` again.
    case OverviewCommits::Step::stop:
        commitTicks_.stop();
        break;
    }
}

bool OverviewViewModel::takesPointer(const QString& key) const {
    return commits_.takesPointer(key.toStdString(), model_.interactive(), model_.camera());
}

bool OverviewViewModel::takesPointerAt(double x, double y) const {
    if (!model_.interactive())
        return false;
    const std::optional<OverviewLayout::Pane> pane = model_.paneAt(x, y);
    // The interactive state was checked above, hence the plain `true`. A point over no pane takes
    // no pointer.
    return pane && commits_.takesPointer(pane->id(), true, model_.camera());
}

} // namespace tolvan

#include "moc_OverviewViewModel.cpp"
