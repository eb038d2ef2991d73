/*
 * A pane's drag is held in `PaneDragging::draggedPane`, state shared beyond this object, from
 * `begin` until `forget`. Meanwhile an event filter on the application notes the last drag move of
 * each window, so that targets remade under a still pointer can be told of it again. The drop
 * methods end the drag, decode the payload and pass the move to a `CanvasController`. `ended`
 * covers a release that nothing accepted, which may pop the pane out. The rest serves the picture
 * drawn under the pointer.
 */
#include "app/canvas/ui/PaneDrops.hpp"

#include "app/canvas/CanvasController.hpp"
#include "app/canvas/PaneCarry.hpp"
#include "app/canvas/PaneDrag.hpp"
#include "app/canvas/PaneLayout.hpp"
#include "app/canvas/SpaceCanvas.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/MachineState.hpp"

#include <QCoreApplication>
#include <QCursor>
#include <QDropEvent>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <xcb/xcb.h>

namespace tolvan {

namespace spacecanvas {
// The app's shown windows, as the layout's own carry sees them (SpaceCanvasGestures.cpp): a
// release outside all of them pops out, in both kinds of drag alike.
std::vector<ScreenRect> shownWindows();
} // namespace spacecanvas

namespace {

std::optional<std::string> tabOf(const Fleet& fleet, const AgentRef& ref) {
    if (std::optional<PanexAgent> agent = fleet.agent(ref))
        return agent->tabID;
    return std::nullopt;
}

// Text that does not decode as a pane drag gives null, which the drop methods answer with false.
std::optional<AgentRef> dropped(const QString& payload) {
    if (std::optional<PaneDrag> drag = PaneDrag::decoded(payload.toStdString()))
        return drag->ref();
    return std::nullopt;
}

/// The X screen the app's windows open on: the number after the display's dot (":0.1"), 0
/// without one, as the X client library reads DISPLAY.
int defaultScreen(const QByteArray& display) {
    // The dot is searched for after the last colon, so dots in a host name do not count:
    // "my.host:0.1" has its colon at 7 and its dot at 9, which gives screen 1, while "my.host:0"
    // gives 0.
    const qsizetype colon = display.lastIndexOf(':');
    const qsizetype dot = colon < 0 ? -1 : display.indexOf('.', colon + 1);
    bool ok = false;
    const int screen = dot < 0 ? 0 : display.mid(dot + 1).toInt(&ok);
    return ok && screen >= 0 ? screen : 0;
}

/// Whether a compositing manager serves the X screen: it owns the screen's _NET_WM_CM_S<n>
/// selection for as long as it runs. True when the server does not answer.
bool compositorServes(xcb_connection_t* connection, int screen) {
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    // The 0 lets the server create the atom when no program has named it yet. A null reply
    // therefore means a failed request, while a missing compositor shows up below as a selection
    // without an owner. Both replies are allocated by xcb and are freed here.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::uint16_t(name.size()), name.data()),
        nullptr);
    if (!atom)
        return true;
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    std::free(atom);
    if (!owner)
        return true;
    const bool owned = owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return owned;
}

} // namespace

PaneDropsModel::PaneDropsModel(Fleet& fleet, QObject* parent) : QObject(parent), fleet_(fleet) {}

QString PaneDropsModel::contentType() const {
    return QString::fromUtf8(PaneDrag::contentType.data(), qsizetype(PaneDrag::contentType.size()));
}

bool PaneDropsModel::dragging() const {
    return PaneDragging::draggedPane.has_value();
}

// An empty machine name falls back to the one `SpaceCanvasFace::of` gives. `begin` and `drags`
// both resolve names here, so a view that leaves the machine out still compares equal to the ref
// it began with.
std::string PaneDropsModel::machineOr(const QString& machine) const {
    if (!machine.isEmpty())
        return machine.toStdString();
    return SpaceCanvasFace::of(fleet_, std::nullopt).machine;
}

QString PaneDropsModel::payload(const QString& machine, const QString& pane) const {
    return QString::fromStdString(PaneDrag{machineOr(machine), pane.toStdString()}.encoded());
}

void PaneDropsModel::begin(const QString& machine, const QString& pane) {
    const AgentRef ref{machineOr(machine), pane.toStdString()};
    // Beginning the same pane twice emits nothing. Beginning another pane while one is set
    // replaces the ref and keeps the filter already installed.
    if (PaneDragging::draggedPane == ref)
        return;
    if (!PaneDragging::draggedPane)
        QCoreApplication::instance()->installEventFilter(this);
    PaneDragging::draggedPane = ref;
    emit draggingChanged();
}

bool PaneDropsModel::drags(const QString& machine, const QString& pane) const {
    return PaneDragging::draggedPane == AgentRef{machineOr(machine), pane.toStdString()};
}

void PaneDropsModel::canceled() {
    forget();
}

// May be called more than once for a drag: a drop method calls it and `ended` calls it again, and
// the second call returns here without a signal. The noted moves are cleared with the drag, since
// they point to its mime data.
void PaneDropsModel::forget() {
    if (!PaneDragging::draggedPane)
        return;
    PaneDragging::draggedPane.reset();
    QCoreApplication::instance()->removeEventFilter(this);
    lastMoves_.clear();
    emit draggingChanged();
}

bool PaneDropsModel::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // On the application the filter sees the events of all main-thread objects, so it passes over
    // everything but drag events sent to a Quick window. It returns false on every path, so no
    // event is held back.
    if ((type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::DragLeave &&
         type != QEvent::Drop) ||
        !qobject_cast<QQuickWindow*>(watched))
        return false;
    auto* window = static_cast<QWindow*>(watched);
    // Keeps at most one note for each window: the older one goes before a new one is added, and a
    // leave or a drop adds none. Notes whose window is gone are removed as well.
    std::erase_if(lastMoves_,
                  [&](const LastMove& move) { return !move.window || move.window == window; });
    if (type == QEvent::DragEnter || type == QEvent::DragMove) {
        const auto* move = static_cast<QDragMoveEvent*>(event);
        lastMoves_.push_back({window, move->position(), move->possibleActions(), move->mimeData(),
                              move->buttons(), move->modifiers()});
    }
    if (type != QEvent::Drop)
        return false;
    // A window hands a drop only to what the drag's last move found under the pointer, and what
    // lay under a pointer held still may have been made again since (a new layout remakes the
    // cells): the window hears of a move to where the drop is first, and finds what is there now.
    const auto* drop = static_cast<QDropEvent*>(event);
    QDragMoveEvent move(drop->position().toPoint(), drop->possibleActions(), drop->mimeData(),
                        drop->buttons(), drop->modifiers());
    // This move comes back through the filter and is noted like any other. Not being a drop, it
    // returns before reaching this point, so the nesting ends after one level. It is delivered in
    // full before the drop itself goes on to the window.
    QCoreApplication::sendEvent(watched, &move);
    return false;
}

void PaneDropsModel::targetMade(QQuickItem* target) {
    if (!dragging() || !target)
        return;
    // Only the first target of a batch starts the timer; later ones just join the list.
    const bool queued = !madeTargets_.empty();
    madeTargets_.emplace_back(target);
    if (queued)
        return;
    // Told as the target is made, before its cell may stand in its window: looked at once the
    // event loop has run, once for every cell made meanwhile.
    QTimer::singleShot(0, this, [this] {
        // The list is emptied before any event is sent, so a target made in answer to one starts a
        // batch of its own.
        const std::vector<QPointer<QQuickItem>> made = std::exchange(madeTargets_, {});
        if (!dragging())
            return;
        // Walks a copy, because each move sent below passes through `eventFilter`, which erases
        // from and appends to `lastMoves_`. A window gets one move however many of its targets
        // were made, and none if none of them stands in it.
        for (const LastMove& last : std::vector<LastMove>(lastMoves_))
            if (last.window && last.data &&
                std::any_of(made.begin(), made.end(), [&](const QPointer<QQuickItem>& item) {
                    return item && item->window() == last.window;
                })) {
                QDragMoveEvent move(last.at.toPoint(), last.actions, last.data, last.buttons,
                                    last.modifiers);
                QCoreApplication::sendEvent(last.window, &move);
            }
        emit targetsMade();
    });
}

// The dragged pane comes from the shared drag state, so this answers while the pointer is still
// moving and no payload has been read. An empty string means no zone.
QString PaneDropsModel::zone(const QString& machine, const QString& pane, double x, double y,
                             double width, double height) const {
    const AgentRef target{machineOr(machine), pane.toStdString()};
    const std::optional<AgentRef>& dragged = PaneDragging::draggedPane;
    const std::optional<PaneDropZone> found =
        paneDropZone(dragged, target, dragged ? tabOf(fleet_, *dragged) : std::nullopt,
                     tabOf(fleet_, target), x, y, width, height);
    return found ? QString::fromUtf8(dropZoneName(*found)) : QString();
}

bool PaneDropsModel::drop(const QString& payload, const QString& machine, const QString& pane,
                          double x, double y, double width, double height) {
    // Worked out before `forget`, because `zone` reads the dragged pane that `forget` clears.
    const std::optional<PaneDropZone> found =
        dropZoneNamed(zone(machine, pane, x, y, width, height).toStdString());
    forget();
    const std::optional<AgentRef> ref = dropped(payload);
    if (!ref || !found)
        return false;
    CanvasController(fleet_).movePane(*ref, {machineOr(machine), pane.toStdString()}, *found);
    return true;
}

bool PaneDropsModel::dropOnTab(const QString& payload, const QString& machine, const QString& tab) {
    forget();
    const std::optional<AgentRef> ref = dropped(payload);
    const MachineState* state = fleet_.machine(machineOr(machine));
    // A pane can only go to a tab of its own machine, and only once that machine has a snapshot
    // with tabs.
    if (!ref || !state || !state->snapshot() || !state->snapshot()->tabs ||
        ref->machine != state->name())
        return false;
    for (const PanexTab& candidate : *state->snapshot()->tabs)
        if (candidate.tabID == tab.toStdString()) {
            CanvasController(fleet_).movePane(*ref, candidate);
            return true;
        }
    return false;
}

bool PaneDropsModel::dropOnNewTab(const QString& payload, const QString& machine,
                                  const QString& space) {
    forget();
    const std::optional<AgentRef> ref = dropped(payload);
    const std::string name = machineOr(machine);
    // An empty `space` means the one `SpaceCanvasFace::of` gives; if that is empty too, the drop
    // is refused below.
    const std::string where =
        space.isEmpty() ? SpaceCanvasFace::of(fleet_, std::nullopt).space : space.toStdString();
    if (!ref || ref->machine != name || where.empty())
        return false;
    CanvasController(fleet_).movePane(*ref, where, name);
    return true;
}

QUrl PaneDropsModel::keepPicture(QObject* owner, QObject* picture) {
    auto* result = qobject_cast<QQuickItemGrabResult*>(picture);
    if (!owner || !result)
        return {};
    // The picture's URL works only while the grab result lives. C++ ownership keeps the QML engine
    // from collecting it, and `owner` becomes its parent. Earlier results under the same owner are
    // deleted, so each owner keeps one; the check against `result` lets the same picture be passed
    // again.
    QQmlEngine::setObjectOwnership(result, QQmlEngine::CppOwnership);
    for (QObject* child : owner->children())
        if (child != result && qobject_cast<QQuickItemGrabResult*>(child))
            child->deleteLater();
    result->setParent(owner);
    return result->url();
}

bool PaneDropsModel::dragPicturesSeeThrough() const {
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = gui ? gui->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // Without an X11 connection there is no selection to ask about, and pictures count as
    // see-through.
    if (!x11 || !x11->connection())
        return true;
    return compositorServes(x11->connection(), defaultScreen(qgetenv("DISPLAY")));
}

QQmlComponent* PaneDropsModel::carrierMaker(QObject* from) {
    QQmlEngine* engine = from ? qmlEngine(from) : nullptr;
    if (!engine)
        return nullptr;
    // The component is reused for as long as calls come from the same engine; a call from another
    // engine makes a new one.
    if (!carrierMaker_ || carrierMaker_->engine() != engine)
        // The engine's child, made without a context of a view: what it makes has the engine's
        // root context as its parent, which lasts as long as the engine.
        carrierMaker_ = new QQmlComponent(
            engine, QUrl(QStringLiteral("qrc:/Tolvan/Canvas/PaneDragCarrier.qml")),
            QQmlComponent::PreferSynchronous, engine);
    return carrierMaker_;
}

void PaneDropsModel::ended(const QString& machine, const QString& pane, bool accepted) {
    forget();
    const QPoint at = QCursor::pos();
    const ScreenPoint point{double(at.x()), double(at.y())};
    // A refused release over one of the app's own windows leaves the pane where it was. Only one
    // outside them all pops it out, at the pointer's place.
    if (accepted || PaneCarrying::insideAny(point, spacecanvas::shownWindows()))
        return;
    CanvasController(fleet_).popOut(AgentRef{machineOr(machine), pane.toStdString()}, point);
}

} // namespace tolvan

#include "moc_PaneDrops.cpp"
