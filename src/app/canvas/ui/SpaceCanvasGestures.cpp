/*
 * Turns what the pointer does to the canvas into cell, divider and knob positions, and into
 * commands for the fleet. A carried pane is tracked by `carrying_` and a dragged split by
 * `resize_`; `move` lays the cells out from whichever is under way, while `place` first reads the
 * faces again. Letting go, stepping a knob or zooming sends the change through the fleet and then
 * refreshes. Pane and tab ids from the view are resolved against `face_`, the canvas as last read.
 * The object menus share `menu_`, so a row index given to `runMenu` refers to the menu built last.
 */
#include "app/canvas/ui/SpaceCanvasModel.hpp"

#include "app/canvas/CanvasController.hpp"
#include "app/canvas/ObjectMenus.hpp"
#include "app/canvas/PaneCell.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/ui/QtText.hpp"
#include "app/fleet/ui/RowsModel.hpp"

#include <algorithm>
#include <chrono>

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

// What the user's pointer does to the canvas: its area, the cells' and dividers' places as a
// pane is carried or a split dragged, the clicks on cells and tabs, the drop, and the menus the
// canvas's objects open. The rows the canvas shows are made in SpaceCanvasModel.cpp.

namespace tolvan {

namespace spacecanvas {

/// The app's windows on screen, where a let-go pane stays in the app (the drops ask it too).
std::vector<ScreenRect> shownWindows() {
    std::vector<ScreenRect> windows;
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->isVisible() && window->windowState() != Qt::WindowMinimized) {
            // The frame includes the title bar and borders the desktop draws, so a pane let go
            // over a title bar still counts as inside the app.
            const QRect frame = window->frameGeometry();
            windows.push_back({double(frame.x()), double(frame.y()), double(frame.width()),
                               double(frame.height())});
        }
    return windows;
}

} // namespace spacecanvas

// Seconds on the steady clock, which the system time being set cannot move, so a glide neither
// freezes nor ends early. The values mean something only against each other: ends of glides must
// be taken from this clock too.
double SpaceCanvasModel::clock() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A new size changes places but no texts, so the cached faces are kept and `move` is enough. The
// same size again returns at once and costs no layout.
void SpaceCanvasModel::setArea(double width, double height) {
    if (width == width_ && height == height_)
        return;
    width_ = width;
    height_ = height;
    move();
    placeHidden();
}

// Fills `faces_` for the current tab and then places the cells. With a layout, its panes get a
// face; without one, just the focused pane does. When the current key has no tree, `faces_` stays
// empty.
void SpaceCanvasModel::place() {
    // The faces are read from the fleet once per refresh; a drag only moves them.
    faces_.clear();
    // Forces `move` to rebuild the cell rows. Without this, rows for the same panes would pass its
    // in-place check and get new coordinates while keeping their old titles and colours.
    placedFaces_ = nullptr;
    if (auto tree = trees_.find(currentKey_); tree != trees_.end()) {
        if (tree->second.layout)
            for (const PaneFrame& frame : tree->second.layout->panes)
                faces_[frame.paneID] = face(tree->second, frame.paneID);
        else if (tree->second.focused)
            faces_[*tree->second.focused] = face(tree->second, *tree->second.focused);
    }
    move();
}

// Computes the geometry for one of three cases: a layout with a pane carried, a layout at rest or
// being resized, or a single pane filling the area. With none of these the geometry is empty and
// so are the rows. It reads nothing from the fleet, so it can run on each pointer event.
void SpaceCanvasModel::move() {
    std::vector<QVariantMap> cells, dividers, knobs;
    PaneLayoutGeometry geometry;
    // Cleared on each pass and set again below only while a held pane has a target, so the landing
    // mark goes away as soon as the pointer leaves one.
    landing_.reset();
    const std::optional<PaneMove>& carry = carrying_.move();
    if (face_.content == SpaceCanvasFace::Content::layout && face_.layout && carry) {
        // While a pane is carried the others stand where they will be after the drop, and the
        // carried cell keeps its size under the pointer where it was grabbed; once dropped it
        // rests at its place in that layout. The cells keep the layout's order, so each row (and
        // the drag held by the carried one) stays its pane's.
        const std::string& moving = carry->pane;
        // Two layouts are needed: `rest` gives the order of the rows and the size of the held
        // cell, `preview` gives the places after the drop. If rest lists A, B, C and the preview
        // B, C, A, the rows remain A, B, C and just take the preview's coordinates.
        PaneLayoutGeometry rest =
            PaneLayoutGeometry::of(*face_.layout, std::nullopt, width_, height_, gap_);
        PaneLayoutGeometry preview = PaneLayoutGeometry::of(
            PaneMovePreview::layout(*face_.layout, moving, carry->target, carry->outside),
            std::nullopt, width_, height_, gap_);
        for (PaneLayoutGeometry::Cell cell : rest.cells) {
            auto after = std::find_if(
                preview.cells.begin(), preview.cells.end(),
                [&](const PaneLayoutGeometry::Cell& c) { return c.pane == cell.pane; });
            // Once the carried pane is landing it skips this branch and takes its preview place
            // like the others.
            if (cell.pane == moving && !carry->landing) {
                if (carry->target && after != preview.cells.end())
                    landing_ = *after;
                PanePlacement held = PanePlacement{cell.x, cell.y, cell.width, cell.height}.held(
                    carry->x, carry->y, carry->grabX, carry->grabY);
                cell = {moving, held.x, held.y, held.width, held.height};
            } else if (after != preview.cells.end()) {
                // A pane the preview does not list falls through with its resting place, so it
                // keeps a row.
                cell = *after;
            }
            geometry.cells.push_back(cell);
        }
    } else if (face_.content == SpaceCanvasFace::Content::layout && face_.layout)
        geometry = PaneLayoutGeometry::of(*face_.layout, resize_.ratios(), width_, height_, gap_);
    else if (face_.content == SpaceCanvasFace::Content::selectedPane && face_.pane)
        geometry.cells.push_back({face_.pane->pane, 0, 0, width_, height_});
    // Carried or dragged, the cells only move: their faces stay as the last refresh read them.
    // Moving them in place compares and copies four numbers a cell rather than every cell's
    // texts, choices and colours on each pointer event.
    RowsModel& shown = currentCells();
    const std::vector<QVariantMap>& rows = shown.rows();
    // Coordinates alone may be written only if this same model was the last one filled from
    // `faces_` and its rows name the same panes in the same order. Rows A, B against cells B, A
    // fail at the first index and are rebuilt; otherwise A's texts would be drawn at B's place.
    bool inPlace = placedFaces_ == &shown && rows.size() == geometry.cells.size();
    for (std::size_t i = 0; inPlace && i < rows.size(); ++i)
        inPlace = rows[i].value("pane").toString() == QtText::text(geometry.cells[i].pane);
    if (inPlace) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const PaneLayoutGeometry::Cell& cell = geometry.cells[i];
            shown.setValues(
                i, {{"x", cell.x}, {"y", cell.y}, {"width", cell.width}, {"height", cell.height}});
        }
    } else {
        for (const PaneLayoutGeometry::Cell& cell : geometry.cells) {
            auto face = faces_.find(cell.pane);
            // A pane without a face gets a row of bare coordinates. Having no `pane` value, that
            // row fails the match above on the next pass, so the rows are rebuilt until a face
            // exists.
            QVariantMap row = face != faces_.end() ? face->second : QVariantMap{};
            row.insert("x", cell.x);
            row.insert("y", cell.y);
            row.insert("width", cell.width);
            row.insert("height", cell.height);
            cells.push_back(std::move(row));
        }
        shown.setRows(std::move(cells));
        placedFaces_ = &shown;
    }
    // Dividers and knobs stand aside while a pane is carried or lands, so the two drags never
    // overlap. While the same ones stand, they only move.
    if (carry) {
        // Emptying the rows also makes the first pass after the carry rebuild them: two dividers
        // against no rows is a count mismatch.
        dividers_->setRows({});
        knobs_->setRows({});
        return;
    }
    const std::vector<QVariantMap>& lines = dividers_->rows();
    // The direction is compared as well as the split because the in-place path writes coordinates
    // only; a split that turned would otherwise keep the help text of its old direction.
    bool linesInPlace = lines.size() == geometry.dividers.size();
    for (std::size_t i = 0; linesInPlace && i < lines.size(); ++i)
        linesInPlace =
            lines[i].value("split").toString() == QtText::text(geometry.dividers[i].split) &&
            lines[i].value("sideBySide").toBool() == geometry.dividers[i].sideBySide;
    if (linesInPlace) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const PaneLayoutGeometry::Divider& d = geometry.dividers[i];
            dividers_->setValues(
                i, {{"x", d.x}, {"y", d.y}, {"width", d.width}, {"height", d.height}});
        }
    } else {
        for (const PaneLayoutGeometry::Divider& d : geometry.dividers)
            dividers.push_back(
                {{"split", QtText::text(d.split)},
                 {"sideBySide", d.sideBySide},
                 {"x", d.x},
                 {"y", d.y},
                 {"width", d.width},
                 {"height", d.height},
                 {"help", d.sideBySide ? "Drag to resize the panes on either side"
                                       : "Drag to resize the panes above and below"}});
        dividers_->setRows(std::move(dividers));
    }
    const std::vector<QVariantMap>& crossings = knobs_->rows();
    bool knobsInPlace = crossings.size() == geometry.knobs.size();
    for (std::size_t i = 0; knobsInPlace && i < crossings.size(); ++i)
        knobsInPlace = crossings[i].value("key").toString() == QtText::text(geometry.knobs[i].key);
    if (knobsInPlace) {
        for (std::size_t i = 0; i < crossings.size(); ++i)
            knobs_->setValues(i, {{"x", geometry.knobs[i].x}, {"y", geometry.knobs[i].y}});
    } else {
        for (const PaneLayoutGeometry::Knob& k : geometry.knobs)
            knobs.push_back(
                {{"key", QtText::text(k.key)},
                 {"x", k.x},
                 {"y", k.y},
                 {"help", "Drag to resize adjoining panes horizontally and vertically"}});
        knobs_->setRows(std::move(knobs));
    }
}

// The machine comes from the lone selected pane when there is one, else from the canvas. The
// target and the kind of click are copied before the delay, so a refresh in between cannot
// redirect it, and the timer is dropped if this model is destroyed first.
void SpaceCanvasModel::clickCell(const QString& pane, bool focused) {
    PaneCellFace::Click click = PaneCellFace::click(focused, false);
    if (click == PaneCellFace::Click::none)
        return;
    AgentRef ref{face_.pane ? face_.pane->machine : face_.machine, pane.toStdString()};
    QTimer::singleShot(0, this, [this, ref, click] { PaneCellFace::perform(fleet_, ref, click); });
}

// The zoom is asked of the controller at the time of the call rather than taken from the rows,
// which may be older.
void SpaceCanvasModel::toggleZoom(const QString& pane) {
    AgentRef ref{face_.machine, pane.toStdString()};
    CanvasController canvas(fleet_);
    canvas.setZoom(ref, !canvas.isZoomed(ref));
    refresh();
}

// Unlike `toggleZoom` this never unzooms, so calling it twice leaves the pane zoomed.
void SpaceCanvasModel::zoomToRead(const QString& pane) {
    AgentRef ref{face_.machine, pane.toStdString()};
    CanvasController canvas(fleet_);
    if (!canvas.isZoomed(ref))
        canvas.setZoom(ref, true);
    refresh();
}

// Searches the tabs the strip shows and returns a copy, which stays valid when a refresh replaces
// `face_`. The id of a tab that has since gone gives nothing, and `clickTab` then does nothing.
std::optional<PanexTab> SpaceCanvasModel::tabNamed(const std::string& id) const {
    for (const PanexTab& tab : face_.visibleTabs)
        if (tab.tabID == id)
            return tab;
    return std::nullopt;
}

void SpaceCanvasModel::clickTab(const QString& tab) {
    if (std::optional<PanexTab> found = tabNamed(tab.toStdString()))
        CanvasController(fleet_).showTab(face_.machine, *found);
}

void SpaceCanvasModel::newTab() {
    if (!face_.machine.empty() && !face_.space.empty())
        CanvasController(fleet_).newTab(face_.machine, face_.space);
}

// `changed` is emitted when the resize starts or stops being active, not on each step; the steps
// in between only move the cells.
void SpaceCanvasModel::dragDivider(const QString& split, double x, double y) {
    if (!face_.layout)
        return;
    const bool was = resize_.active();
    resize_.divider(*face_.layout, split.toStdString(), x, y, width_, height_);
    // Told before the cells move: the cells' conversations hold their width from the drag's
    // first step.
    if (was != resize_.active())
        emit changed();
    move();
}

void SpaceCanvasModel::dragKnob(const QString& key, double dx, double dy) {
    if (!face_.layout)
        return;
    const bool was = resize_.active();
    resize_.knob(*face_.layout, key.toStdString(), dx, dy, width_, height_);
    // Told before the cells move: the cells' conversations hold their width from the drag's
    // first step.
    if (was != resize_.active())
        emit changed();
    move();
}

// `committing_` is raised just around the call that sends the ratios and is down again before the
// refresh. If the layout vanished during the drag there is nothing to apply the ratios to, so the
// drag is dropped.
void SpaceCanvasModel::endResize() {
    if (face_.layout) {
        committing_ = true;
        resize_.release(fleet_, face_.machine, *face_.layout);
        committing_ = false;
    } else
        resize_.cancel();
    refresh();
}

// Resizes by a step without a drag, so `resize_` is not involved. The offsets are cut toward zero:
// 0.9 becomes 0 and -1.7 becomes -1. Empty ratios mean nothing to send.
void SpaceCanvasModel::stepKnob(const QString& key, double dx, double dy) {
    if (!face_.layout)
        return;
    const std::map<std::string, double> ratios = PaneResize::step(
        *face_.layout, key.toStdString(), static_cast<int>(dx), static_cast<int>(dy));
    if (!ratios.empty()) {
        committing_ = true;
        PaneResize::commit(fleet_, face_.machine, *face_.layout, ratios);
        committing_ = false;
    }
    refresh();
}

// The grab point is worked out from the press position on each call, so no separate call has to
// begin the carry. A press that yields no grab is ignored, and the views are told only when
// `carry` reports a change.
void SpaceCanvasModel::carryTo(const QString& pane, double pressX, double pressY, double x,
                               double y) {
    if (face_.content != SpaceCanvasFace::Content::layout || !face_.layout)
        return;
    const std::string id = pane.toStdString();
    const std::optional<std::pair<double, double>> grab =
        PaneCarrying::grab(*face_.layout, id, pressX, pressY, width_, height_, gap_);
    if (!grab)
        return;
    if (carrying_.carry(*face_.layout, id, grab->first, grab->second, x, y, width_, height_))
        carryMoved();
}

// Asks `carrying` rather than whether a move exists, since a move can also stand while its pane
// lands.
QString SpaceCanvasModel::carried() const {
    return carrying_.carrying() ? QtText::text(carrying_.move()->pane) : QString();
}

// True for either motion: a carried pane's glide or the cells springing to a new layout. With
// `springUntil_` at 10.3 and no glide, it is true at 10.2 and false at 10.3.
bool SpaceCanvasModel::gliding() const {
    const double now = clock();
    return carrying_.gliding(now) || now < springUntil_;
}

QString SpaceCanvasModel::glider() const {
    // Only a carried pane's glide raises it; a new layout's cells move side by side.
    return carrying_.gliding(clock()) ? QtText::text(carrying_.glider()) : QString();
}

QString SpaceCanvasModel::targetPane() const {
    const std::optional<PaneMove>& carry = carrying_.move();
    return carrying_.carrying() && carry->target ? QtText::text(carry->target->pane) : QString();
}

QString SpaceCanvasModel::targetZone() const {
    const std::optional<PaneMove>& carry = carrying_.move();
    return carrying_.carrying() && carry->target ? QString(dropZoneName(carry->target->zone))
                                                 : QString();
}

// The keys are the same with or without a landing place, so a view can read the numbers without
// checking first.
QVariantMap SpaceCanvasModel::landing() const {
    if (!landing_)
        return {{"visible", false}, {"x", 0.0}, {"y", 0.0}, {"width", 0.0}, {"height", 0.0}};
    return {{"visible", true},
            {"x", landing_->x},
            {"y", landing_->y},
            {"width", landing_->width},
            {"height", landing_->height}};
}

void SpaceCanvasModel::release(const QString& kind, const QString& tab, double globalX,
                               double globalY) {
    if (!carrying_.carrying())
        return;
    // Copied, not referenced: `carrying_.release` changes the state this comes from, and the pane
    // and target are still needed for the command below.
    const PaneMove carry = *carrying_.move();
    const AgentRef ref{face_.machine, carry.pane};
    const std::optional<PanexTab> toTab =
        kind == "tab" ? tabNamed(tab.toStdString()) : std::nullopt;
    // A tab id that is no longer shown does not count as a spot, so the release is judged by the
    // other arguments. For "newTab" the spot counts while `toTab` stays empty, which is how the
    // switch below tells a new tab from an existing one.
    const bool spot = toTab || kind == "newTab";
    const ScreenPoint point{globalX, globalY};
    const bool inside = PaneCarrying::insideAny(point, spacecanvas::shownWindows());
    const PaneCarrying::Release outcome =
        face_.layout ? carrying_.release(*face_.layout, spot, inside, clock())
                     : PaneCarrying::Release::none;
    // The views learn how the cells move before anything the release sends redraws them.
    carryMoved();
    CanvasController canvas(fleet_);
    switch (outcome) {
    case PaneCarrying::Release::dock:
        canvas.movePane(ref, {face_.machine, carry.target->pane}, carry.target->zone);
        break;
    case PaneCarrying::Release::spot:
        if (toTab)
            canvas.movePane(ref, *toTab);
        else
            canvas.movePane(ref, face_.space, face_.machine);
        break;
    case PaneCarrying::Release::popOut:
        canvas.popOut(ref, point);
        break;
    case PaneCarrying::Release::cancel:
    case PaneCarrying::Release::none:
        break;
    }
    // Runs for a cancelled release too, not just for one that sent a command.
    refresh();
}

void SpaceCanvasModel::cancelCarry() {
    if (carrying_.cancel(clock()))
        carryMoved();
}

QVariantList SpaceCanvasModel::paneMenu(const QString& pane) {
    return agentMenu(QString::fromStdString(face_.machine), pane);
}

QVariantList SpaceCanvasModel::agentMenu(const QString& machine, const QString& pane,
                                         bool withdrawals) {
    const AgentRef ref{machine.toStdString(), pane.toStdString()};
    std::vector<MenuAction> items =
        withdrawals ? ObjectMenus::withdrawals(fleet_, ref) : std::vector<MenuAction>{};
    std::vector<MenuAction> menu =
        ObjectMenus::pane(fleet_, ref, true, false, [](const std::string& value) {
            QGuiApplication::clipboard()->setText(QtText::text(value));
        });
    // Marks the first pane item so that a line divides it from the withdrawals: with two of those,
    // the line comes before the third item. It must be set before the items are moved out of
    // `menu` below.
    if (!items.empty() && !menu.empty())
        menu.front().separated = true;
    items.insert(items.end(), std::make_move_iterator(menu.begin()),
                 std::make_move_iterator(menu.end()));
    return menu_.show(std::move(items));
}

// An unknown tab still goes through `show` with no items, which empties `menu_`; a row index from
// the previous menu then runs nothing.
QVariantList SpaceCanvasModel::tabMenu(const QString& tab) {
    std::optional<PanexTab> found = tabNamed(tab.toStdString());
    return menu_.show(found ? ObjectMenus::tab(fleet_, face_.machine, *found)
                            : std::vector<MenuAction>{});
}

QVariantList SpaceCanvasModel::spaceMenu(const QString& machine, const QString& space) {
    return menu_.show(ObjectMenus::space(fleet_, machine.toStdString(), space.toStdString()));
}

QVariantList SpaceCanvasModel::machineMenu(const QString& machine) {
    // The copy callback captures nothing and is handed to the menu's builder, so it holds no
    // reference to this model or to the arguments here.
    return menu_.show(
        ObjectMenus::machine(fleet_, machine.toStdString(), [](const std::string& value) {
            QGuiApplication::clipboard()->setText(QtText::text(value));
        }));
}

// The result is dropped: an index that has no row, or whose row is disabled, has no effect.
void SpaceCanvasModel::runMenu(int index) {
    menu_.run(index);
}

// Other modifier bits, such as the keypad's, are masked out by the rule, but an extra Control, Alt
// or Meta held with Shift+F10 stops it from opening the menu.
bool SpaceCanvasModel::opensMenuByKey(int key, int modifiers) const {
    return MenuGestures::opensByKey(key, Qt::KeyboardModifiers(modifiers));
}

// Looser than the key rule: the right button opens the menu whatever is held, and a left click
// needs Control but may have Shift held as well.
bool SpaceCanvasModel::opensMenuByClick(int button, int modifiers) const {
    return MenuGestures::opensByClick(Qt::MouseButton(button), Qt::KeyboardModifiers(modifiers));
}

} // namespace tolvan
