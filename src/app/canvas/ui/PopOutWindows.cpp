/*
 * Builds the windows that show a pane or a whole space outside the main window, and the view-model
 * behind each. A fleet change reaches the window list's observer, which has each model recompute
 * its face, its cells and its tabs and then emit `changed`; the panes' screen text comes in
 * separately, from a timed round of reads. Closing starts in the model as a signal, goes through
 * the window's own close and ends in the list, which forgets the window and stores what is still
 * open. Callbacks that can outlive their object hold a weak pointer to its `alive_` and do nothing
 * once that is gone.
 */
#include "app/canvas/ui/PopOutWindows.hpp"

#include "app/canvas/CanvasController.hpp"
#include "app/canvas/ObjectMenus.hpp"
#include "app/canvas/PaneCell.hpp"
#include "app/canvas/PopOutPlacement.hpp"
#include "app/canvas/ui/SpaceCanvasModel.hpp"
#include "app/fleet/FleetDefaults.hpp"
#include "app/fleet/machines/FleetCalls.hpp"
#include "app/fleet/ui/WindowGlue.hpp"
#include "app/sidebar/SidebarRules.hpp"
#include "core/config/ThemeCatalog.hpp"
#include "core/overview/PanexAction.hpp"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace tolvan {

namespace popoutwindows {

// `fromStdString` reads the bytes as UTF-8, as `toStdString` writes them on the way back, so ids
// survive the trip through QML.
QString popOutText(const std::string& text) {
    return QString::fromStdString(text);
}

/// How many lines of a shown pane's screen are read.
constexpr int screenLines = 60;

/// The screens as the placement reads them, and the primary one's index.
std::vector<ScreenFrames> screenFrames(std::optional<std::size_t>& primary) {
    // `primary` is written only when a listed screen is the primary one; with no screens the list
    // is empty and `primary` stays as the caller set it.
    std::vector<ScreenFrames> frames;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        QRect whole = screen->geometry(), usable = screen->availableGeometry();
        // Taken before the push, the size is the index this screen is about to get: with the
        // primary screen second in the list, one frame is in and `primary` becomes 1.
        if (screen == QGuiApplication::primaryScreen())
            primary = frames.size();
        // Both rectangles are in desktop coordinates, so a screen left of or above the primary one
        // can have a negative origin. The second leaves out what the desktop reserves, such as
        // panels.
        frames.push_back(
            {{double(whole.x()), double(whole.y()), double(whole.width()), double(whole.height())},
             {double(usable.x()), double(usable.y()), double(usable.width()),
              double(usable.height())}});
    }
    return frames;
}

} // namespace popoutwindows
// One window's view-model ------------------------------------------------------------------------

PopOutViewModel::PopOutViewModel(Fleet& fleet, PopOut popOut, QObject* parent)
    : QObject(parent), fleet_(fleet), popOut_(std::move(popOut)),
      cells_(std::make_unique<RowsModel>(QStringList{"machine", "pane", "x", "y", "width", "height",
                                                     "focused", "hasAgent", "title", "status",
                                                     "statusColour", "detail", "borderColour",
                                                     "borderOpacity", "borderWidth", "screen"},
                                         nullptr)),
      tabs_(tabStripModel()) {
    // `refresh` has to come before `readScreens`, which takes its panes from the face and canvas
    // that `refresh` fills; the other way round the first round would find no panes and wait for
    // the next.
    connect(&conversations_, &PaneConversations::ready, this, &PopOutViewModel::conversationReady);
    refresh();
    readScreens();
}

PopOutViewModel::~PopOutViewModel() = default;

// The order matters: the canvas is pinned to the machine and space of the new face, and
// `shownPanes` reads both. Conversations of panes no longer shown are dropped before the views
// hear `changed` and ask for theirs.
void PopOutViewModel::refresh() {
    face_ = PopOutFace::of(fleet_, popOut_);
    canvas_ = face_.content == PopOutFace::Content::space
                  ? SpaceCanvasFace::of(fleet_, SpaceCanvasFace::Pinned{face_.machine, face_.space})
                  : SpaceCanvasFace{};
    std::set<std::string> shown;
    for (const AgentRef& ref : shownPanes())
        shown.insert(ref.pane);
    conversations_.keepOnly(shown);
    placeCells();
    tabs_->setRows(tabStripRows(canvas_));
    emit changed();
    // Checked last, once the views have the new state. `dismissing_` keeps further fleet changes
    // from asking for the close again while the first request is on its way.
    if (!dismissing_ && PopOutFace::spaceGone(fleet_, popOut_))
        dismiss();
}

QString PopOutViewModel::title() const {
    return popoutwindows::popOutText(face_.title);
}

// The views tell the three states apart by these exact strings, so a renamed one must be renamed
// in QML too.
QString PopOutViewModel::content() const {
    switch (face_.content) {
    case PopOutFace::Content::pane:
        return "pane";
    case PopOutFace::Content::space:
        return "space";
    case PopOutFace::Content::closed:
        break;
    }
    return "closed";
}

QString PopOutViewModel::closedTitle() const {
    return popoutwindows::popOutText(face_.closedTitle);
}

QString PopOutViewModel::closedSymbol() const {
    return popoutwindows::popOutText(face_.closedSymbol);
}

double PopOutViewModel::padding() const {
    return PaneCellFace::padding(fleet_.config().stringValue("appearance.density"));
}

// Serves both the single pane and the cells of a space, so the two look alike. The keys are names
// that `cells_` was made with; the remaining four, x, y, width and height, are added by
// `placeCells`. `screen` is empty until the first read of that pane has answered.
QVariantMap PopOutViewModel::cell(const AgentRef& ref, bool focused) const {
    PaneCellFace face = PaneCellFace::of(fleet_, ref);
    PaneCellBorder border = PaneCellFace::border(focused, fleet_.config().palette());
    auto screen = screens_.find(ref);
    return {{"machine", popoutwindows::popOutText(ref.machine)},
            {"pane", popoutwindows::popOutText(ref.pane)},
            {"focused", focused},
            {"hasAgent", face.hasAgent},
            {"title", popoutwindows::popOutText(face.title)},
            {"status", popoutwindows::popOutText(face.status)},
            {"statusColour",
             popoutwindows::popOutText(face.statusColour.empty() ? "idle" : face.statusColour)},
            {"detail", popoutwindows::popOutText(face.detail)},
            {"borderColour", popoutwindows::popOutText(border.colour)},
            {"borderOpacity", border.opacity},
            {"borderWidth", border.width},
            {"screen",
             screen != screens_.end() ? popoutwindows::popOutText(screen->second) : QString()}};
}

QVariantMap PopOutViewModel::pane() const {
    if (face_.content != PopOutFace::Content::pane || !face_.pane)
        return {};
    return cell(*face_.pane, face_.focused);
}

QObject* PopOutViewModel::tabs() const {
    return tabs_.get();
}

QString PopOutViewModel::canvasEmpty() const {
    return face_.content == PopOutFace::Content::space
               ? popoutwindows::popOutText(canvas_.emptyState().title)
               : QString();
}

QString PopOutViewModel::machine() const {
    return popoutwindows::popOutText(face_.machine);
}

QString PopOutViewModel::space() const {
    return face_.content == PopOutFace::Content::space ? popoutwindows::popOutText(face_.space)
                                                       : QString();
}

QString PopOutViewModel::canvasSymbol() const {
    return face_.content == PopOutFace::Content::space
               ? popoutwindows::popOutText(canvas_.emptyState().symbol)
               : QString();
}

QObject* PopOutViewModel::cells() const {
    return cells_.get();
}

// The exact comparison is meant: it only skips a repeat of the same size, and a real change lays
// out all cells again.
void PopOutViewModel::setArea(double width, double height) {
    if (width == width_ && height == height_)
        return;
    width_ = width;
    height_ = height;
    placeCells();
}

// Rows are replaced as a whole, so without a layout (a single pane, a closed face, a space with
// nothing to lay out) the model ends up empty instead of keeping old cells. Until `setArea` is
// called the placement works with the initial size.
void PopOutViewModel::placeCells() {
    std::vector<QVariantMap> rows;
    if (canvas_.content == SpaceCanvasFace::Content::layout && canvas_.layout) {
        const double gap = PanePlacement::gap(fleet_.config().stringValue("appearance.density"));
        for (const UnitFrame& frame : canvas_.layout->unitFrames()) {
            PanePlacement place = PanePlacement::rest(frame, width_, height_, gap);
            QVariantMap row =
                cell({canvas_.machine, frame.paneID}, canvas_.focusedPane == frame.paneID);
            row.insert("x", place.x);
            row.insert("y", place.y);
            row.insert("width", place.width);
            row.insert("height", place.height);
            rows.push_back(std::move(row));
        }
    }
    cells_->setRows(std::move(rows));
}

// Refreshing first brings the set of kept conversations up to date before the change is passed on
// to them.
void PopOutViewModel::fleetChanged(FleetProperty property) {
    refresh();
    conversations_.fleetChanged(property);
}

// Null for a pane this window does not show. Without that check, a cell on its way out could have
// a conversation made again that `refresh` has just dropped.
QObject* PopOutViewModel::conversation(const QString& pane) {
    for (const AgentRef& ref : shownPanes())
        if (ref.pane == pane.toStdString())
            // A window on screen lets its cells' conversations grow whenever they have rows
            // left: no gate.
            return conversations_.take(ref.pane, ref, nullptr);
    return nullptr;
}

void PopOutViewModel::setConversationMaker(PaneConversations::Maker maker) {
    conversations_.setMaker(std::move(maker));
}

void PopOutViewModel::clickCell(const QString& pane, bool focused) {
    PaneCellFace::Click click = PaneCellFace::click(focused, true);
    if (click == PaneCellFace::Click::none)
        return;
    AgentRef ref{face_.machine, pane.toStdString()};
    // Done on the next turn of the event loop, so the fleet change it causes does not come back
    // through `refresh` and reset the rows while the clicked cell is still handling the click.
    // With `this` as the timer's context, nothing runs if the model is gone by then.
    QTimer::singleShot(0, this, [this, ref, click] { PaneCellFace::perform(fleet_, ref, click); });
}

// Focuses the pane the tab shows now; a tab for which the fleet knows none is left alone.
void PopOutViewModel::clickTab(const QString& tab) {
    if (std::optional<std::string> pane = fleet_.shownPane(face_.machine, tab.toStdString()))
        fleet_.focusInPlace({face_.machine, *pane});
}

void PopOutViewModel::newTab() {
    if (face_.content != PopOutFace::Content::space)
        return;
    MachineState* state = fleet_.machine(face_.machine);
    // Null when the machine is unknown or has sent no snapshot yet; `createTab` is called either
    // way.
    const MachineSnapshot* snapshot = state && state->snapshot() ? &*state->snapshot() : nullptr;
    fleet_.run(face_.machine, PanexAction::createTab(face_.space, snapshot));
}

// Closes nothing itself: `PopOutWindows::open` ties the signal to the window's `close`, and the
// bookkeeping follows in `PopOutWindows::closed`.
void PopOutViewModel::dismiss() {
    dismissing_ = true;
    emit dismissRequested();
}

QVariantList PopOutViewModel::paneMenu(const QString& pane) {
    // Stays empty when the face offers no put-back, and is handed to the menu that way.
    std::function<void()> putBack;
    if (face_.putBack) {
        // The window's own put-back: closing it is what puts the moved space back.
        std::weak_ptr<bool> alive = alive_;
        putBack = [this, alive] {
            if (alive.lock())
                dismiss();
        };
    }
    return menu_.show(ObjectMenus::pane(
        fleet_, {face_.machine, pane.toStdString()}, true, true,
        [](const std::string& value) {
            QGuiApplication::clipboard()->setText(popoutwindows::popOutText(value));
        },
        putBack));
}

QVariantList PopOutViewModel::tabMenu(const QString& tab) {
    for (const PanexTab& shown : canvas_.visibleTabs)
        if (shown.tabID == tab.toStdString())
            return menu_.show(ObjectMenus::tab(fleet_, face_.machine, shown));
    return menu_.show({});
}

void PopOutViewModel::runMenu(int index) {
    menu_.run(index);
}

bool PopOutViewModel::opensMenuByKey(int key, int modifiers) const {
    return MenuGestures::opensByKey(key, Qt::KeyboardModifiers(modifiers));
}

bool PopOutViewModel::opensMenuByClick(int button, int modifiers) const {
    return MenuGestures::opensByClick(Qt::MouseButton(button), Qt::KeyboardModifiers(modifiers));
}

// Reads the zoom at the moment of the call and sets the opposite, so no zoom state is kept here
// that could differ from the fleet's.
void PopOutViewModel::toggleZoom(const QString& pane) {
    AgentRef ref{face_.machine, pane.toStdString()};
    CanvasController canvas(fleet_);
    canvas.setZoom(ref, !canvas.isZoomed(ref));
}

// The one list of panes on show, used for keeping conversations, for allowing new ones and for
// reading screens. A single pane gives one entry, a space one per frame of its layout, a closed
// face none.
std::vector<AgentRef> PopOutViewModel::shownPanes() const {
    std::vector<AgentRef> panes;
    if (face_.content == PopOutFace::Content::pane && face_.pane)
        panes.push_back(*face_.pane);
    if (canvas_.content == SpaceCanvasFace::Content::layout && canvas_.layout)
        for (const UnitFrame& frame : canvas_.layout->unitFrames())
            panes.push_back({canvas_.machine, frame.paneID});
    return panes;
}

void PopOutViewModel::readScreens() {
    // Each shown pane's text is read once a second, the next round after the last answer, so a
    // slow machine is never asked again before it answered.
    std::vector<AgentRef> panes = shownPanes();
    // One counter for the round, shared by its callbacks. With three panes it goes 3, 2, 1, 0, and
    // only the answer that brings it to 0 sets up the next round. A pane that appears meanwhile is
    // first read in that next round.
    auto pending = std::make_shared<std::size_t>(panes.size());
    std::weak_ptr<bool> alive = alive_;
    auto again = [this, alive] {
        fleet_.mainQueue()->postAfter(1, [this, alive] {
            if (alive.lock())
                readScreens();
        });
    };
    // With no panes no answer would come to set up the next round, so it is set up here; otherwise
    // reading would stop for good once the window had been empty.
    if (panes.empty()) {
        again();
        return;
    }
    for (const AgentRef& ref : panes)
        FleetCalls(fleet_).screenText(ref, popoutwindows::screenLines,
                                      [this, alive, ref, pending, again](const std::string& text) {
                                          // Checked before anything else, as the answer may come
                                          // after the window was closed and its model deleted;
                                          // `again` uses the model too.
                                          if (!alive.lock())
                                              return;
                                          // An unchanged text touches nothing, so an idle screen
                                          // costs no new rows. For a changed one, `placeCells`
                                          // serves the cells of a space and `changed` the single
                                          // pane.
                                          if (screens_[ref] != text) {
                                              screens_[ref] = text;
                                              placeCells();
                                              emit changed();
                                          }
                                          if (--*pending == 0)
                                              again();
                                      });
}

// The windows ------------------------------------------------------------------------------------

PopOutWindows::PopOutWindows(Fleet& fleet, QQmlEngine& engine, QUrl source)
    : fleet_(fleet), engine_(engine), source_(std::move(source)) {
    std::weak_ptr<bool> alive = alive_;
    // The observer may be called after this object is gone; the weak pointer then makes it return
    // before it reads `windows_`.
    fleet_.addObserver([this, alive](FleetProperty property) {
        if (!alive.lock())
            return;
        // A copy: a refresh may dismiss its window, which leaves the list.
        std::vector<Window> open = windows_;
        for (const Window& window : open)
            window.model->fleetChanged(property);
    });
    // From here on, windows closing are part of the quit: `remember` leaves the stored list alone.
    // With two windows open, their closes would otherwise store a list of one and then an empty
    // value, and the next start would restore nothing.
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, this, [this] { quitting_ = true; });
}

PopOutWindows::~PopOutWindows() {
    *alive_ = false;
    quitting_ = true;
    CanvasController::openPopOut(fleet_) = nullptr;
    // The list is emptied before anything is deleted, so a close reported during the deletion
    // finds no entry in `closed` and nothing is deleted twice.
    std::vector<Window> open = std::move(windows_);
    windows_.clear();
    for (const Window& window : open) {
        // Views before their context, context before the model: bindings in the window may read
        // both until it is gone.
        delete window.window;
        delete window.context;
        delete window.model;
    }
}

// Has to run before `open` or `restore`: windows are created with the `shared` properties and the
// conversation maker set here. Without a `spaceCanvas` among them, the maker stays as it was.
void PopOutWindows::install(const QVariantMap& shared) {
    std::weak_ptr<bool> alive = alive_;
    CanvasController::openPopOut(fleet_) = [this, alive](const PopOut& popOut) {
        if (alive.lock())
            open(popOut);
    };
    shared_ = shared;
    if (auto* canvas =
            qobject_cast<SpaceCanvasModel*>(shared.value("spaceCanvas").value<QObject*>()))
        conversationMaker_ = canvas->conversationMaker();
}

void PopOutWindows::open(const PopOut& popOut) {
    auto* model = new PopOutViewModel(fleet_, popOut);
    model->setConversationMaker(conversationMaker_);
    // The window's required properties: its own model and those it shares with the main window.
    QVariantMap properties = shared_;
    properties.insert(QStringLiteral("popout"), QVariant::fromValue(model));
    // The root context is only the parent for name lookup and does not own this one, and the model
    // has no parent either. Both belong to this class, which deletes them here on failure, in
    // `closed` or in the destructor.
    auto* context = new QQmlContext(engine_.rootContext());
    QQmlComponent component(&engine_, source_);
    // Creation happens at once, so `source_` must be something QML loads synchronously, such as a
    // resource or a local file. A component that is not ready gives null and ends in the branch
    // below.
    QObject* made = component.createWithInitialProperties(properties, context);
    auto* window = qobject_cast<QQuickWindow*>(made);
    if (!window) {
        std::fprintf(stderr, "tolvan: the pop-out window did not load: %s\n",
                     component.errorString().toStdString().c_str());
        // `made` is null when creation failed, which `delete` accepts, or an object whose root is
        // not a window.
        delete made;
        delete context;
        delete model;
        return;
    }
    window->setObjectName(QStringLiteral("popout"));
    std::optional<std::size_t> primary;
    if (std::optional<ScreenRect> placed =
            PopOutPlacement::take(popoutwindows::screenFrames(primary), primary))
        window->setGeometry(int(placed->x), int(placed->y), int(placed->width),
                            int(placed->height));
    // Listed before it is shown, since `closed` and `remember` know a window only by this list.
    windows_.push_back({window, model, context});

    std::weak_ptr<bool> alive = alive_;
    new WindowWatcher(window, {[this, alive, model] {
                                   if (alive.lock())
                                       PopOutFace::becameKey(fleet_, model->popOut());
                               },
                               [this, alive, window] {
                                   if (alive.lock())
                                       closed(window);
                               },
                               nullptr});
    // Queued, because the request can come from inside a refresh or a menu action of the model;
    // the window closes once that call has returned.
    QObject::connect(model, &PopOutViewModel::dismissRequested, window, &QWindow::close,
                     Qt::QueuedConnection);
    window->show();
    window->raise();
    window->requestActivate();
    remember();
}

void PopOutWindows::restore() {
    PopOutRestoration::Restored restored =
        PopOutRestoration::restored(fleet_.defaults().value(PopOutRestoration::key));
    for (const std::string& error : restored.errors)
        std::fprintf(stderr, "tolvan: %s\n", error.c_str());
    // Each `open` ends in `remember`. Without the flag, the first of three restored windows would
    // overwrite the stored three with a list of one, and a stop midway would lose the others.
    restoring_ = true;
    for (const PopOut& popOut : restored.popOuts)
        open(popOut);
    restoring_ = false;
    // Stores once what really opened, so an entry that could not be read or whose window did not
    // load leaves the stored list.
    remember();
}

void PopOutWindows::remember() {
    if (quitting_ || restoring_)
        return;
    std::vector<PopOut> open;
    for (const Window& window : windows_)
        open.push_back(window.model->popOut());
    fleet_.defaults().set(PopOutRestoration::key,
                          open.empty() ? JSON() : PopOutRestoration::stored(open));
}

void PopOutWindows::closed(QQuickWindow* window) {
    auto found = std::find_if(windows_.begin(), windows_.end(),
                              [&](const Window& open) { return open.window == window; });
    // A window already taken off the list is ignored, so a second report of the same close does
    // nothing.
    if (found == windows_.end())
        return;
    // A copy, as `erase` ends the life of the entry `found` points to while its three pointers are
    // still needed.
    Window gone = *found;
    windows_.erase(found);
    // Told whether the app is quitting, so a window closed by the user can be treated differently
    // from one that goes with the app.
    PopOutFace::closed(fleet_, gone.model->popOut(), quitting_);
    remember();
    // Later: the window is inside its own close event.
    gone.window->deleteLater();
    // Deferred deletions run in the order they were asked for, which keeps the order of the
    // destructor: window, context, model.
    gone.context->deleteLater();
    gone.model->deleteLater();
}

std::vector<QQuickWindow*> PopOutWindows::windows() const {
    std::vector<QQuickWindow*> open;
    for (const Window& window : windows_)
        open.push_back(window.window);
    return open;
}

PopOutViewModel* PopOutWindows::model(QQuickWindow* window) const {
    for (const Window& open : windows_)
        if (open.window == window)
            return open.model;
    return nullptr;
}

// True between `install` and the destructor, the time in which the controller has a function to
// hand a pop-out to.
bool PopOutWindows::offersNewWindow() const {
    return CanvasController::openPopOut(fleet_) != nullptr;
}

void PopOutWindows::popOutPane(const QString& machine, const QString& pane) {
    CanvasController(fleet_).popOut(AgentRef{machine.toStdString(), pane.toStdString()});
}

} // namespace tolvan

#include "moc_PopOutWindows.cpp"
