#include "app/canvas/ui/SpaceCanvasModel.hpp"

#include "app/canvas/CanvasController.hpp"
#include "app/canvas/ObjectMenus.hpp"
#include "app/canvas/PaneCell.hpp"
#include "app/canvas/ui/AttentionBellModel.hpp"
#include "app/canvas/ui/KeptTabsModel.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "app/fleet/overview/OverviewModel.hpp"
#include "app/fleet/ui/QtText.hpp"
#include "app/fleet/ui/RowsModel.hpp"
#include "app/sidebar/SidebarRules.hpp"
#include "core/config/ThemeCatalog.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QTimer>

namespace tolvan {

namespace spacecanvas {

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
                                                   "waitZooms",
                                                   "machine",
                                                   "showsTerminal",
                                                   "unreachable",
                                                   "notCurrent"},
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
        // resize are shown once, when all are predicted. Another machine's snapshot changes
        // none of it: at thousands of agents on many machines nearly every snapshot is one.
        if (!committing_ && !(property == FleetProperty::machines && fleet_.observedMachine() &&
                              !holdsMachine(*fleet_.observedMachine())))
            refresh();
        conversations_->fleetChanged(property);
    });
    springTimer_.setSingleShot(true);
    springTimer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&springTimer_, &QTimer::timeout, this, [this] {
        // A timer can fire a little before its time; the glide's end must still be told, or
        // the conversations would keep the wrap they held while the cells moved.
        const double left = springUntil_ - clock();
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
        carrying_.tick(clock());
        carryMoved();
    });
    refresh();
}

SpaceCanvasModel::~SpaceCanvasModel() = default;

bool SpaceCanvasModel::holdsMachine(const std::string& machine) const {
    if (face_.machine == machine)
        return true;
    for (const KeptTab& tab : kept_.tabs())
        if (tab.machine == machine)
            return true;
    return std::any_of(trees_.begin(), trees_.end(),
                       [&](const auto& tree) { return tree.second.tab.machine == machine; });
}

void SpaceCanvasModel::refresh() {
    // Telling the cells of a change can change the fleet: a reply area made for a tab shown
    // loads its pane's commands. The refresh that asks for runs once this one is done, not
    // inside it, so no cell's binding is written again while it is being written.
    if (refreshing_) {
        refreshAgain_ = true;
        return;
    }
    refreshing_ = true;
    struct Done {
        bool& refreshing;
        ~Done() { refreshing = false; }
    } done{refreshing_};
    do {
        refreshAgain_ = false;
        refreshOnce();
    } while (refreshAgain_);
}

void SpaceCanvasModel::refreshOnce() {
    const std::optional<TabLayout> before = face_.layout;
    face_ = SpaceCanvasFace::of(fleet_, std::nullopt);
    strip_.screenMayHaveChanged();
    gap_ = PanePlacement::gap(fleet_.config().stringValue("appearance.density"));
    // Panes laid out anew while nothing is dragged move to their places rather than jump there
    // (a carried pane's own glide is the carry's). Told before the cells move.
    if (!carrying_.carrying() && PaneResize::animates(before, face_.layout, resize_.active())) {
        const bool was = gliding();
        springUntil_ = clock() + springSeconds;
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
        carryTimer_.start(std::max(0, static_cast<int>(std::ceil((*due - clock()) * 1000))));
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
        SpaceCanvasFace::zoomOnFocused(*layout, tree.focused);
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
        rows.push_back({QtText::text(key), tree.layout ? QtText::text(tree.tab.tab) : QString(),
                        tree.cells.get(), key == currentKey_,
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
            choices << QtText::text(choice);
    return {{"pane", QtText::text(pane)},
            {"focused", focused},
            {"hasAgent", look.hasAgent},
            {"title", QtText::text(look.title)},
            {"status", QtText::text(look.status)},
            {"statusColour", QtText::text(look.statusColour.empty() ? "idle" : look.statusColour)},
            {"detail", QtText::text(look.detail)},
            {"borderColour", QtText::text(border.colour)},
            {"borderOpacity", border.opacity},
            {"borderWidth", border.width},
            {"conversation", QtText::text(key + "|" + pane)},
            {"waiting", waiting},
            {"replyForm",
             form == PaneReplyForm::full ? QStringLiteral("full") : QStringLiteral("light")},
            {"replyText", QtText::text(light.text)},
            {"replyPlaceholder", light.placeholder},
            {"replyMore", light.more},
            {"replyCanSend", light.canSend},
            {"waitLine", QtText::text(asks ? asks->line : std::string())},
            {"waitChoices", choices},
            // An answer of it is in flight (from this cell or a strip): its choices rest.
            {"waitAnswering", entry && answering_->contains(entry->id())},
            // A plan's title alone where the cell is too short for its strip: the title zooms
            // the pane, whose cell shows the plan whole (not in a zoomed tab, nor a lone cell).
            {"waitZooms", asks && asks->plan && tree.layout && !tree.layout->zoomed &&
                              tree.layout->panes.size() > 1},
            {"machine", QtText::text(tree.tab.machine)},
            // The pane's live terminal in place of its conversation, in whichever cell shows it.
            {"showsTerminal", PaneCellFace::showsTerminal(fleet_, ref)},
            // Why the pane's machine cannot be reached, said in the pane itself; and, for what
            // its agent asks, that it is not current while the machine has not been reached.
            {"unreachable", QtText::text(fleet_.unreachable(tree.tab.machine).value_or(""))},
            {"notCurrent",
             QtText::text(entry ? fleet_.notCurrent(tree.tab.machine).value_or("") : "")}};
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
    if (!entry || choice < 0 || static_cast<std::size_t>(choice) >= entry->item.choices.size() ||
        fleet_.notCurrent(ref.machine))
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
                          fleet_.pushes.catchUp(ref);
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
    return QtText::text(face_.emptyState().title);
}

QString SpaceCanvasModel::emptySymbol() const {
    return QtText::text(face_.emptyState().symbol);
}

QString SpaceCanvasModel::emptyDescription() const {
    return QtText::text(face_.emptyState().description);
}

std::vector<QVariantMap> tabStripRows(const SpaceCanvasFace& face) {
    std::vector<QVariantMap> rows;
    for (const PanexTab& tab : face.visibleTabs)
        rows.push_back(QVariantMap{{"tab", QtText::text(tab.tabID)},
                                   {"label", QtText::text(tabButtonText(tab))},
                                   {"help", QtText::text(tabButtonHelp(tab))},
                                   {"statusColour", QtText::text(statusColour(tab.status))},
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
    return lone ? QtText::text(lone->pane) : QString();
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

#include "moc_SpaceCanvasModel.cpp"
