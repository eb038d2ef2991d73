#include "app/canvas/ui/SpaceCanvasModel.hpp"

#include "app/canvas/CanvasController.hpp"
#include "app/canvas/ObjectMenus.hpp"
#include "app/canvas/PaneCell.hpp"
#include "app/canvas/ui/AttentionBellModel.hpp"
#include "app/canvas/ui/KeptTabsModel.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "app/fleet/overview/OverviewModel.hpp"
#include "app/fleet/ui/RowsModel.hpp"
#include "app/sidebar/SidebarRules.hpp"
#include "core/config/ThemeCatalog.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

#include <QClipboard>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

namespace tolvan {

namespace spacecanvas {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

/// The monotonic clock the carry's timings run on, in seconds.
double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/// The app's windows on screen, where a let-go pane stays in the app.
std::vector<ScreenRect> shownWindows() {
    std::vector<ScreenRect> windows;
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->isVisible() && window->windowState() != Qt::WindowMinimized) {
            const QRect frame = window->frameGeometry();
            windows.push_back({double(frame.x()), double(frame.y()), double(frame.width()),
                               double(frame.height())});
        }
    return windows;
}
/// The roles of a tab's cell rows.
std::unique_ptr<RowsModel> cellRows() {
    return std::make_unique<RowsModel>(QStringList{"pane",
                                                   "x",
                                                   "y",
                                                   "width",
                                                   "height",
                                                   "focused",
                                                   "hasAgent",
                                                   "title",
                                                   "status",
                                                   "statusColour",
                                                   "detail",
                                                   "borderColour",
                                                   "borderOpacity",
                                                   "borderWidth",
                                                   "conversation",
                                                   "waiting",
                                                   "replyForm",
                                                   "replyText",
                                                   "replyPlaceholder",
                                                   "replyMore",
                                                   "replyCanSend",
                                                   "waitLine",
                                                   "waitChoices",
                                                   "waitAnswering",
                                                   "machine",
                                                   "showsTerminal"},
                                       nullptr);
}

/// The key the lone selected pane's cells are kept under (no tab id has a "|").
const std::string loneKey = "|lone";

} // namespace spacecanvas

SpaceCanvasModel::SpaceCanvasModel(Fleet& fleet, QObject* parent)
    : QObject(parent), fleet_(fleet), noCells_(spacecanvas::cellRows()),
      keptRows_(std::make_unique<KeptTabsModel>(nullptr)),
      conversations_(std::make_unique<PaneConversations>(nullptr)),
      homeGrowth_(std::make_shared<ConversationGrowthGate>()), tabs_(tabStripModel()),
      dividers_(std::make_unique<RowsModel>(
          QStringList{"split", "sideBySide", "x", "y", "width", "height", "help"}, nullptr)),
      knobs_(std::make_unique<RowsModel>(QStringList{"key", "x", "y", "help"}, nullptr)),
      bell_(std::make_unique<AttentionBellModel>(fleet, nullptr)),
      strip_(
          fleet.overview().budget(), [&fleet] { return fleet.screen() == Screen::home; },
          [this] { emit changed(); }) {
    connect(conversations_.get(), &PaneConversations::ready, this,
            &SpaceCanvasModel::conversationReady);
    std::weak_ptr<bool> alive = alive_;
    fleet_.addObserver([this, alive](FleetProperty property) {
        if (!alive.lock())
            return;
        // Snapshots, holds and the selection all change what the canvas shows; the steps of one
        // resize are shown once, when all are predicted.
        if (!committing_)
            refresh();
        conversations_->fleetChanged(property);
    });
    springTimer_.setSingleShot(true);
    springTimer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&springTimer_, &QTimer::timeout, this, [this] {
        // A timer can fire a little before its time; the glide's end must still be told, or
        // the conversations would keep the wrap they held while the cells moved.
        const double left = springUntil_ - spacecanvas::now();
        if (left > 0) {
            springTimer_.start(static_cast<int>(std::ceil(left * 1000)) + 1);
            return;
        }
        const QString glide = gliding() ? "~" + glider() : QString();
        if (glide != glidingShown_) {
            glidingShown_ = glide;
            emit glidingChanged();
        }
    });
    carryTimer_.setSingleShot(true);
    QObject::connect(&carryTimer_, &QTimer::timeout, this, [this] {
        carrying_.tick(spacecanvas::now());
        carryMoved();
    });
    refresh();
}

SpaceCanvasModel::~SpaceCanvasModel() = default;

void SpaceCanvasModel::refresh() {
    const std::optional<TabLayout> before = face_.layout;
    face_ = SpaceCanvasFace::of(fleet_, std::nullopt);
    strip_.screenMayHaveChanged();
    gap_ = PanePlacement::gap(fleet_.config().stringValue("appearance.density"));
    // Panes laid out anew while nothing is dragged move to their places rather than jump there
    // (a carried pane's own glide is the carry's). Told before the cells move.
    if (!carrying_.carrying() && PaneResize::animates(before, face_.layout, resize_.active())) {
        const bool was = gliding();
        springUntil_ = spacecanvas::now() + springSeconds;
        springTimer_.start(static_cast<int>(std::ceil(springSeconds * 1000)));
        if (!was) {
            glidingShown_ = "~" + glider();
            emit glidingChanged();
        }
    }
    // The held or the multiplexer's new layout ends a landing: the cells stand where it says.
    const bool landed = face_.layout != before && carrying_.layoutChanged();
    keep();
    place();
    placeHidden();
    tabs_->setRows(tabStripRows(face_));
    emit changed();
    if (landed)
        carryMoved();
}

void SpaceCanvasModel::carryMoved() {
    const QString glide = gliding() ? "~" + glider() : QString();
    if (glide != glidingShown_) {
        glidingShown_ = glide;
        emit glidingChanged();
    }
    move();
    emit carriedChanged();
    if (std::optional<double> due = carrying_.due())
        carryTimer_.start(
            std::max(0, static_cast<int>(std::ceil((*due - spacecanvas::now()) * 1000))));
    else
        carryTimer_.stop();
}

void SpaceCanvasModel::keep() {
    const bool active = face_.active && onScreen_;
    // The home screen's gate follows the screen: under the overview or settings the selected
    // pane's conversation waits rather than laying out rows nobody sees.
    homeGrowth_->set(active);
    std::optional<KeptTab> current;
    if (face_.content == SpaceCanvasFace::Content::layout && face_.currentTab)
        current = KeptTab{face_.machine, *face_.currentTab};
    if (current && (current != shownTab_ || active != shownActive_))
        kept_.show(*current, active);
    else if (!current && shownTab_)
        kept_.hide();
    shownTab_ = current;
    shownActive_ = current && active;

    // A kept tab without a layout has no cells until its layout comes back.
    std::vector<std::string> order;
    for (const KeptTab& tab : kept_.tabs()) {
        std::optional<TabLayout> layout =
            current == tab ? face_.layout
                           : SpaceCanvasFace::tabLayout(fleet_, tab.machine, tab.tab);
        if (!layout)
            continue;
        TabCells& tree = trees_[tab.key()];
        if (!tree.cells)
            tree.cells = spacecanvas::cellRows();
        tree.tab = tab;
        tree.focused = current == tab
                           ? face_.focusedPane
                           : SpaceCanvasFace::focusedPaneOf(fleet_, tab.machine, *layout);
        tree.layout = std::move(layout);
        tree.gate = kept_.gate(tab);
        order.push_back(tab.key());
    }
    if (face_.content == SpaceCanvasFace::Content::selectedPane && face_.pane) {
        TabCells& tree = trees_[spacecanvas::loneKey];
        if (!tree.cells)
            tree.cells = spacecanvas::cellRows();
        tree.tab = {face_.pane->machine, ""};
        tree.layout.reset();
        tree.focused = face_.pane->pane;
        tree.gate = homeGrowth_;
        order.push_back(spacecanvas::loneKey);
    }
    std::erase_if(trees_, [&](const auto& entry) {
        return std::find(order.begin(), order.end(), entry.first) == order.end();
    });
    currentKey_ = current                                 ? current->key()
                  : trees_.contains(spacecanvas::loneKey) ? spacecanvas::loneKey
                                                          : std::string();

    wanted_.clear();
    std::set<std::string> keys;
    for (const auto& [key, tree] : trees_) {
        std::vector<std::string> panes;
        if (tree.layout)
            for (const PaneFrame& frame : tree.layout->panes)
                panes.push_back(frame.paneID);
        else if (tree.focused)
            panes.push_back(*tree.focused);
        for (const std::string& pane : panes) {
            const std::string conversation = key + "|" + pane;
            wanted_[conversation] = {AgentRef{tree.tab.machine, pane}, tree.gate};
            keys.insert(conversation);
        }
    }
    conversations_->keepOnly(keys);

    std::vector<KeptTabsModel::Row> rows;
    for (const std::string& key : order) {
        const TabCells& tree = trees_.at(key);
        std::shared_ptr<PaneVisibility> visibility = kept_.visibility(tree.tab);
        rows.push_back({spacecanvas::text(key),
                        tree.layout ? spacecanvas::text(tree.tab.tab) : QString(), tree.cells.get(),
                        key == currentKey_,
                        visibility ? visibility->onScreen() : key == currentKey_ && active});
    }
    keptRows_->setRows(rows);
}

QVariantMap SpaceCanvasModel::face(const TabCells& tree, const std::string& pane) const {
    const bool focused = tree.focused == pane;
    const AgentRef ref{tree.tab.machine, pane};
    PaneCellFace look = PaneCellFace::of(fleet_, ref);
    PaneCellBorder border = PaneCellFace::border(focused, fleet_.config().palette());
    const std::string key = tree.layout ? tree.tab.key() : spacecanvas::loneKey;
    const std::optional<AttentionEntry> entry = fleet_.entry(ref);
    const bool waiting = entry.has_value();
    const PaneReplyForm form = PaneLightReply::form(focused);
    PaneLightReply light;
    // What the agent asks: the light area's, and the focused cell's too, whose full area shows
    // it in place of strips the cell is too short for.
    const std::optional<PaneWaitingLine> asks = PaneWaitingLine::of(entry);
    if (form == PaneReplyForm::light)
        light = PaneLightReply::of(fleet_.prompts.drafts.box(ref).draft(),
                                   placeholder_ ? placeholder_(ref) : std::string());
    QStringList choices;
    if (asks)
        for (const std::string& choice : asks->choices)
            choices << spacecanvas::text(choice);
    return {
        {"pane", spacecanvas::text(pane)},
        {"focused", focused},
        {"hasAgent", look.hasAgent},
        {"title", spacecanvas::text(look.title)},
        {"status", spacecanvas::text(look.status)},
        {"statusColour", spacecanvas::text(look.statusColour.empty() ? "idle" : look.statusColour)},
        {"detail", spacecanvas::text(look.detail)},
        {"borderColour", spacecanvas::text(border.colour)},
        {"borderOpacity", border.opacity},
        {"borderWidth", border.width},
        {"conversation", spacecanvas::text(key + "|" + pane)},
        {"waiting", waiting},
        {"replyForm",
         form == PaneReplyForm::full ? QStringLiteral("full") : QStringLiteral("light")},
        {"replyText", spacecanvas::text(light.text)},
        {"replyPlaceholder", light.placeholder},
        {"replyMore", light.more},
        {"replyCanSend", light.canSend},
        {"waitLine", spacecanvas::text(asks ? asks->line : std::string())},
        {"waitChoices", choices},
        // An answer of it is in flight (from this cell or a strip): its choices rest.
        {"waitAnswering", entry && answering_->contains(entry->id())},
        {"machine", spacecanvas::text(tree.tab.machine)},
        // The pane's live terminal in place of its conversation, in whichever cell shows it.
        {"showsTerminal", PaneCellFace::showsTerminal(fleet_, ref)}};
}

void SpaceCanvasModel::placeHidden() {
    for (auto& [key, tree] : trees_) {
        if (key == currentKey_ || !tree.layout)
            continue;
        std::vector<QVariantMap> rows;
        for (const PaneLayoutGeometry::Cell& cell :
             PaneLayoutGeometry::of(*tree.layout, std::nullopt, width_, height_, gap_).cells) {
            QVariantMap row = face(tree, cell.pane);
            row.insert("x", cell.x);
            row.insert("y", cell.y);
            row.insert("width", cell.width);
            row.insert("height", cell.height);
            rows.push_back(std::move(row));
        }
        tree.cells->setRows(std::move(rows));
    }
}

RowsModel& SpaceCanvasModel::currentCells() const {
    auto found = trees_.find(currentKey_);
    return found != trees_.end() ? *found->second.cells : *noCells_;
}

void SpaceCanvasModel::setOnScreen(bool onScreen) {
    if (onScreen == onScreen_)
        return;
    onScreen_ = onScreen;
    // Only the gates and flags follow: what the canvas shows is the same, and the view's own
    // visibility is bound to it.
    keep();
}

QObject* SpaceCanvasModel::conversation(const QString& key) {
    auto found = wanted_.find(key.toStdString());
    if (found == wanted_.end())
        return nullptr;
    return conversations_->take(found->first, found->second.first, found->second.second);
}

void SpaceCanvasModel::setConversationMaker(PaneConversations::Maker maker) {
    conversations_->setMaker(std::move(maker));
}

void SpaceCanvasModel::setPlaceholder(std::function<std::string(const AgentRef&)> placeholder) {
    placeholder_ = std::move(placeholder);
    refresh();
}

void SpaceCanvasModel::typeIntoCell(const QString& pane, const QString& text) {
    // A key's text: control characters (Return, Backspace, Ctrl with a letter) are no text.
    if (text.isEmpty() || std::any_of(text.begin(), text.end(), [](QChar c) {
            return c.unicode() < 0x20 || c.unicode() == 0x7f;
        }))
        return;
    const AgentRef ref{face_.pane ? face_.pane->machine : face_.machine, pane.toStdString()};
    // Through the fleet, as the composer edits, so the agent's own prompt line follows.
    fleet_.prompts.editDraft(ref, fleet_.prompts.drafts.text(ref) + text.toStdString());
    clickCell(pane, false);
}

void SpaceCanvasModel::setAnswering(std::shared_ptr<std::set<std::string>> answering,
                                    std::function<void(const std::string&)> notice) {
    answering_ = std::move(answering);
    notice_ = std::move(notice);
}

void SpaceCanvasModel::answerCell(const QString& pane, int choice) {
    const AgentRef ref{face_.pane ? face_.pane->machine : face_.machine, pane.toStdString()};
    const std::optional<AttentionEntry> entry = fleet_.entry(ref);
    if (!entry || choice < 0 || static_cast<std::size_t>(choice) >= entry->item.choices.size())
        return;
    const std::string key = entry->id();
    // A second click, or a strip's answer of the same item, while one is in flight: the
    // agent is answered once.
    if (!answering_->insert(key).second)
        return;
    refresh();
    std::weak_ptr<bool> alive = alive_;
    fleet_.answer(*entry, entry->item.choices[static_cast<std::size_t>(choice)], std::nullopt, {},
                  std::nullopt,
                  [this, alive, key, ref, answering = answering_](const AnswerOutcome& outcome) {
                      answering->erase(key);
                      if (alive.expired())
                          return;
                      if (!outcome.succeeded()) {
                          if (notice_)
                              notice_(outcome.message());
                      } else {
                          // The conversation catches up with the answer.
                          fleet_.pushes.watchConversation(ref);
                      }
                      refresh();
                  });
}

QVariantMap SpaceCanvasModel::lightParts(double available, double question,
                                         const QStringList& choices, double textSize,
                                         double rowWidth, double box, double gap) const {
    // A chip: its label in the application's font at `textSize`, 7 points each side (and a
    // point to spare, so the label's own measure never elides it), 3 above and below; chips 4
    // apart beside and below one another.
    QFont font = QGuiApplication::font();
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(textSize))));
    const QFontMetricsF metrics(font);
    std::vector<double> widths;
    for (const QString& choice : choices)
        widths.push_back(std::ceil(metrics.horizontalAdvance(choice)) + 1 + 14);
    const double chipHeight = std::ceil(metrics.height()) + 6;
    constexpr double chipGap = 4;
    const PaneLightLayout layout =
        PaneLightLayout::of(available, question, widths, rowWidth, chipHeight, chipGap, box, gap);
    QVariantList chips;
    for (const PaneChoiceFlow::Chip& chip : layout.choices.chips)
        chips.push_back(QVariantMap{
            {"x", chip.x}, {"y", chip.line * (chipHeight + chipGap)}, {"width", chip.width}});
    return {{"question", layout.parts.question}, {"choices", layout.parts.choices},
            {"box", layout.parts.box},           {"chips", chips},
            {"chipHeight", chipHeight},          {"choicesHeight", layout.choicesHeight}};
}

QVariantMap SpaceCanvasModel::cellRoom(double below, double reply, double rowMinimum, double detail,
                                       double gap) const {
    const PaneCellRoom room = PaneCellRoom::of(below, reply, rowMinimum, detail, gap);
    return {{"rows", room.rows}, {"detail", room.detail}};
}

bool SpaceCanvasModel::lightSendBeside(double width, double textSize, double sendWidth) const {
    return PaneLightReply::sendBeside(width, textSize, sendWidth);
}

const PaneConversations::Maker& SpaceCanvasModel::conversationMaker() const {
    return conversations_->maker();
}

std::size_t SpaceCanvasModel::conversationsMade() const {
    return conversations_->made();
}

QString SpaceCanvasModel::content() const {
    switch (face_.content) {
    case SpaceCanvasFace::Content::layout:
        return "layout";
    case SpaceCanvasFace::Content::selectedPane:
        return "selectedPane";
    case SpaceCanvasFace::Content::nothing:
        return "nothing";
    case SpaceCanvasFace::Content::pickSpace:
        break;
    }
    return "pickSpace";
}

QString SpaceCanvasModel::emptyTitle() const {
    return spacecanvas::text(face_.emptyState().title);
}

QString SpaceCanvasModel::emptySymbol() const {
    return spacecanvas::text(face_.emptyState().symbol);
}

QString SpaceCanvasModel::emptyDescription() const {
    return spacecanvas::text(face_.emptyState().description);
}

std::vector<QVariantMap> tabStripRows(const SpaceCanvasFace& face) {
    std::vector<QVariantMap> rows;
    for (const PanexTab& tab : face.visibleTabs)
        rows.push_back(QVariantMap{{"tab", spacecanvas::text(tab.tabID)},
                                   {"label", spacecanvas::text(tabButtonText(tab))},
                                   {"help", spacecanvas::text(tabButtonHelp(tab))},
                                   {"statusColour", spacecanvas::text(statusColour(tab.status))},
                                   {"shown", face.currentTab == tab.tabID}});
    return rows;
}

std::unique_ptr<RowsModel> tabStripModel() {
    return std::make_unique<RowsModel>(QStringList{"tab", "label", "help", "statusColour", "shown"},
                                       nullptr);
}

QObject* SpaceCanvasModel::tabs() const {
    return tabs_.get();
}

double SpaceCanvasModel::gap() const {
    return gap_;
}

int SpaceCanvasModel::paneCount() const {
    return face_.content == SpaceCanvasFace::Content::layout && face_.layout
               ? static_cast<int>(face_.layout->panes.size())
               : 0;
}

QString SpaceCanvasModel::lonePane() const {
    std::optional<AgentRef> lone = face_.lonePane(fleet_.selectedAgent());
    return lone ? spacecanvas::text(lone->pane) : QString();
}

bool SpaceCanvasModel::drawsCells() const {
    return face_.drawsCells();
}

QObject* SpaceCanvasModel::cells() const {
    return &currentCells();
}

QObject* SpaceCanvasModel::keptTabs() const {
    return keptRows_.get();
}

QObject* SpaceCanvasModel::dividers() const {
    return dividers_.get();
}

QObject* SpaceCanvasModel::knobs() const {
    return knobs_.get();
}

QObject* SpaceCanvasModel::bell() const {
    return bell_.get();
}

void SpaceCanvasModel::setArea(double width, double height) {
    if (width == width_ && height == height_)
        return;
    width_ = width;
    height_ = height;
    move();
    placeHidden();
}

void SpaceCanvasModel::place() {
    // The faces are read from the fleet once per refresh; a drag only moves them.
    faces_.clear();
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

void SpaceCanvasModel::move() {
    std::vector<QVariantMap> cells, dividers, knobs;
    PaneLayoutGeometry geometry;
    landing_.reset();
    const std::optional<PaneCarry>& carry = carrying_.move();
    if (face_.content == SpaceCanvasFace::Content::layout && face_.layout && carry) {
        // While a pane is carried the others stand where they will be after the drop, and the
        // carried cell keeps its size under the pointer where it was grabbed; once dropped it
        // rests at its place in that layout. The cells keep the layout's order, so each row (and
        // the drag held by the carried one) stays its pane's.
        const std::string& moving = carry->pane;
        PaneLayoutGeometry rest =
            PaneLayoutGeometry::of(*face_.layout, std::nullopt, width_, height_, gap_);
        PaneLayoutGeometry preview = PaneLayoutGeometry::of(
            PaneMovePreview::layout(*face_.layout, moving, carry->target, carry->outside),
            std::nullopt, width_, height_, gap_);
        for (PaneLayoutGeometry::Cell cell : rest.cells) {
            auto after = std::find_if(
                preview.cells.begin(), preview.cells.end(),
                [&](const PaneLayoutGeometry::Cell& c) { return c.pane == cell.pane; });
            if (cell.pane == moving && !carry->landing) {
                if (carry->target && after != preview.cells.end())
                    landing_ = *after;
                PanePlacement held = PanePlacement{cell.x, cell.y, cell.width, cell.height}.held(
                    carry->x, carry->y, carry->grabX, carry->grabY);
                cell = {moving, held.x, held.y, held.width, held.height};
            } else if (after != preview.cells.end()) {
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
    bool inPlace = placedFaces_ == &shown && rows.size() == geometry.cells.size();
    for (std::size_t i = 0; inPlace && i < rows.size(); ++i)
        inPlace = rows[i].value("pane").toString() == spacecanvas::text(geometry.cells[i].pane);
    if (inPlace) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const PaneLayoutGeometry::Cell& cell = geometry.cells[i];
            shown.setValues(
                i, {{"x", cell.x}, {"y", cell.y}, {"width", cell.width}, {"height", cell.height}});
        }
    } else {
        for (const PaneLayoutGeometry::Cell& cell : geometry.cells) {
            auto face = faces_.find(cell.pane);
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
        dividers_->setRows({});
        knobs_->setRows({});
        return;
    }
    const std::vector<QVariantMap>& lines = dividers_->rows();
    bool linesInPlace = lines.size() == geometry.dividers.size();
    for (std::size_t i = 0; linesInPlace && i < lines.size(); ++i)
        linesInPlace =
            lines[i].value("split").toString() == spacecanvas::text(geometry.dividers[i].split) &&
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
                {{"split", spacecanvas::text(d.split)},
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
        knobsInPlace =
            crossings[i].value("key").toString() == spacecanvas::text(geometry.knobs[i].key);
    if (knobsInPlace) {
        for (std::size_t i = 0; i < crossings.size(); ++i)
            knobs_->setValues(i, {{"x", geometry.knobs[i].x}, {"y", geometry.knobs[i].y}});
    } else {
        for (const PaneLayoutGeometry::Knob& k : geometry.knobs)
            knobs.push_back(
                {{"key", spacecanvas::text(k.key)},
                 {"x", k.x},
                 {"y", k.y},
                 {"help", "Drag to resize adjoining panes horizontally and vertically"}});
        knobs_->setRows(std::move(knobs));
    }
}

void SpaceCanvasModel::clickCell(const QString& pane, bool focused) {
    PaneCellFace::Click click = PaneCellFace::click(focused, false);
    if (click == PaneCellFace::Click::none)
        return;
    AgentRef ref{face_.pane ? face_.pane->machine : face_.machine, pane.toStdString()};
    QTimer::singleShot(0, this, [this, ref, click] { PaneCellFace::perform(fleet_, ref, click); });
}

void SpaceCanvasModel::toggleZoom(const QString& pane) {
    AgentRef ref{face_.machine, pane.toStdString()};
    CanvasController canvas(fleet_);
    canvas.setZoom(ref, !canvas.isZoomed(ref));
    refresh();
}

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

void SpaceCanvasModel::endResize() {
    if (face_.layout) {
        committing_ = true;
        resize_.release(fleet_, face_.machine, *face_.layout);
        committing_ = false;
    } else
        resize_.cancel();
    refresh();
}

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

void SpaceCanvasModel::carryTo(const QString& pane, double grabX, double grabY, double x,
                               double y) {
    if (face_.content != SpaceCanvasFace::Content::layout || !face_.layout)
        return;
    if (carrying_.carry(*face_.layout, pane.toStdString(), grabX, grabY, x, y, width_, height_))
        carryMoved();
}

QString SpaceCanvasModel::carried() const {
    return carrying_.carrying() ? spacecanvas::text(carrying_.move()->pane) : QString();
}

bool SpaceCanvasModel::gliding() const {
    const double now = spacecanvas::now();
    return carrying_.gliding(now) || now < springUntil_;
}

QString SpaceCanvasModel::glider() const {
    // Only a carried pane's glide raises it; a new layout's cells move side by side.
    return carrying_.gliding(spacecanvas::now()) ? spacecanvas::text(carrying_.glider())
                                                 : QString();
}

QString SpaceCanvasModel::targetPane() const {
    const std::optional<PaneCarry>& carry = carrying_.move();
    return carrying_.carrying() && carry->target ? spacecanvas::text(carry->target->pane)
                                                 : QString();
}

QString SpaceCanvasModel::targetZone() const {
    const std::optional<PaneCarry>& carry = carrying_.move();
    return carrying_.carrying() && carry->target ? QString(dropZoneName(carry->target->zone))
                                                 : QString();
}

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
    const PaneCarry carry = *carrying_.move();
    const AgentRef ref{face_.machine, carry.pane};
    const std::optional<PanexTab> toTab =
        kind == "tab" ? tabNamed(tab.toStdString()) : std::nullopt;
    const bool spot = toTab || kind == "newTab";
    const ScreenPoint point{globalX, globalY};
    const bool inside = PaneCarrying::insideAny(point, spacecanvas::shownWindows());
    const PaneCarrying::Release outcome =
        face_.layout ? carrying_.release(*face_.layout, spot, inside, spacecanvas::now())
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
    refresh();
}

QVariantList SpaceCanvasModel::paneMenu(const QString& pane) {
    return agentMenu(QString::fromStdString(face_.machine), pane);
}

QVariantList SpaceCanvasModel::agentMenu(const QString& machine, const QString& pane) {
    return menu_.show(ObjectMenus::pane(fleet_, {machine.toStdString(), pane.toStdString()}, true,
                                        false, [](const std::string& value) {
                                            QGuiApplication::clipboard()->setText(
                                                spacecanvas::text(value));
                                        }));
}

QVariantList SpaceCanvasModel::tabMenu(const QString& tab) {
    std::optional<PanexTab> found = tabNamed(tab.toStdString());
    return menu_.show(found ? ObjectMenus::tab(fleet_, face_.machine, *found)
                            : std::vector<MenuAction>{});
}

QVariantList SpaceCanvasModel::spaceMenu(const QString& machine, const QString& space) {
    return menu_.show(ObjectMenus::space(fleet_, machine.toStdString(), space.toStdString()));
}

QVariantList SpaceCanvasModel::machineMenu(const QString& machine) {
    return menu_.show(
        ObjectMenus::machine(fleet_, machine.toStdString(), [](const std::string& value) {
            QGuiApplication::clipboard()->setText(spacecanvas::text(value));
        }));
}

void SpaceCanvasModel::runMenu(int index) {
    menu_.run(index);
}

bool SpaceCanvasModel::opensMenuByKey(int key, int modifiers) const {
    return MenuGestures::opensByKey(key, Qt::KeyboardModifiers(modifiers));
}

bool SpaceCanvasModel::opensMenuByClick(int button, int modifiers) const {
    return MenuGestures::opensByClick(Qt::MouseButton(button), Qt::KeyboardModifiers(modifiers));
}

QVariantMap SpaceCanvasModel::capsule(bool prominent) const {
    const CapsuleLook look = CapsuleLook::of(prominent);
    return {{"foreground", QString::fromStdString(look.foreground)},
            {"fill", QString::fromStdString(look.fill)},
            {"fillOpacity", look.fillOpacity},
            {"border", QString::fromStdString(look.border)},
            {"borderOpacity", look.borderOpacity},
            {"pressedOpacity", look.pressedOpacity},
            {"horizontalPadding", look.horizontalPadding},
            {"verticalPadding", look.verticalPadding}};
}

QVariantMap SpaceCanvasModel::cellLift(bool held, bool lifted) const {
    const CellLift lift = CellLift::of(held, lifted);
    return {{"opacity", lift.opacity},
            {"scale", lift.scale},
            {"shadowOpacity", lift.shadowOpacity},
            {"shadowRadius", lift.shadowRadius},
            {"shadowOffset", lift.shadowOffset}};
}

} // namespace tolvan
