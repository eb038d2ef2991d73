#pragma once
// The main window's space canvas: the selected space's tab strip, its current tab's cells where
// the multiplexer lays them out, the dividers and knobs that resize them (the cells follow a drag
// at once, the ratios go to the multiplexer on release), a pane carried by its title bar onto
// another cell's edge, a tab button or the new-tab button or out of every window into a pop-out
// (a dock lands, then rests), a title's double-click zoom, and the object menus. Each cell shows
// its pane's live conversation. The last few tabs shown stay alive while hidden (their cells,
// conversations and scroll places), each tab's conversations growing only while it is the one on
// screen. It decides nothing itself: the rules are the canvas's headless part.
//
// Threads: main thread only, like the fleet.

#include "app/canvas/KeptTabs.hpp"
#include "app/canvas/PaneCarry.hpp"
#include "app/canvas/PaneLayout.hpp"
#include "app/canvas/PaneMovePreview.hpp"
#include "app/canvas/SpaceCanvas.hpp"
#include "app/canvas/ui/PaneConversations.hpp"
#include "app/canvas/ui/ShownMenu.hpp"
#include "app/fleet/commands/PanexObject.hpp"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tolvan {

class AttentionBellModel;
class KeptTabsModel;
class Fleet;
class RowsModel;

/// The rows of a canvas's tab strip (a RowsModel's `tab`, `label`, `help`, `statusColour` and
/// `shown`), the main window's and a pop-out's alike.
std::vector<QVariantMap> tabStripRows(const SpaceCanvasFace& face);
std::unique_ptr<RowsModel> tabStripModel();

class SpaceCanvasModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app for its windows")
    /// "pickSpace", "layout", "selectedPane" or "nothing".
    Q_PROPERTY(QString content READ content NOTIFY changed)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
    Q_PROPERTY(QString emptySymbol READ emptySymbol NOTIFY changed)
    Q_PROPERTY(QString emptyDescription READ emptyDescription NOTIFY changed)
    Q_PROPERTY(bool active READ active NOTIFY changed)
    /// The tab strip (a RowsModel): `tab`, `label`, `help`, `statusColour`, `shown`. Its rows
    /// change in place, so the buttons stay while a refresh changes what they show.
    Q_PROPERTY(QObject* tabs READ tabs CONSTANT)
    Q_PROPERTY(bool toolbar READ toolbar NOTIFY changed)
    /// Whether the tab strip is drawn (it takes clicks only while `active`): it follows the home
    /// screen once the text layout budget has room (TabStripDeferral).
    Q_PROPERTY(bool tabsShown READ tabsShown NOTIFY changed)
    Q_PROPERTY(double gap READ gap NOTIFY changed)
    /// How many panes the current tab holds, a zoomed tab's hidden ones too.
    Q_PROPERTY(int paneCount READ paneCount NOTIFY changed)
    /// The pane of the one cell drawn when it is the selected pane's ("" otherwise): that cell
    /// shows the selected pane's whole view.
    Q_PROPERTY(QString lonePane READ lonePane NOTIFY changed)
    /// Whether the canvas draws cells (a layout with panes, or the selected pane alone).
    Q_PROPERTY(bool drawsCells READ drawsCells NOTIFY changed)
    /// The pane being carried by its title bar, "" when none.
    Q_PROPERTY(QString carried READ carried NOTIFY carriedChanged)
    /// Where the carried pane would dock inside the tab: the pane beside it and the edge, "" when
    /// it would not dock there.
    Q_PROPERTY(QString targetPane READ targetPane NOTIFY carriedChanged)
    Q_PROPERTY(QString targetZone READ targetZone NOTIFY carriedChanged)
    /// The carried pane's cell in the tab as it will be after the drop: `visible`, `x`, `y`,
    /// `width`, `height`.
    Q_PROPERTY(QVariantMap landing READ landing NOTIFY carriedChanged)
    /// A dropped pane rests at its new place until the tab's layout answers (two seconds at most).
    Q_PROPERTY(bool settling READ settling NOTIFY carriedChanged)
    /// The cells' changes animate now: a dropped or let-go pane glides to its place, and panes
    /// laid out anew while nothing is dragged move to theirs.
    Q_PROPERTY(bool gliding READ gliding NOTIFY glidingChanged)
    /// The pane that glides above the others, "" when none does.
    Q_PROPERTY(QString glider READ glider NOTIFY glidingChanged)
    /// Whether a divider or knob drag is in progress (the dividers stay; the cells follow).
    Q_PROPERTY(bool resizing READ resizing NOTIFY changed)
    /// The current tab's cells: `pane`, `x`, `y`, `width`, `height`, `focused`, `hasAgent`,
    /// `title`, `status`, `statusColour`, `detail`, `borderColour`, `borderOpacity`,
    /// `borderWidth`, `conversation` (the key its conversation is asked for under), `waiting`,
    /// and its reply area's: `replyForm` ("light" or "full"), and for the light one `replyText`,
    /// `replyPlaceholder`, `replyMore` and `replyCanSend` (PaneLightReply), and what a waiting
    /// agent asks, `waitLine` and `waitChoices` (PaneWaitingLine; empty while nothing waits),
    /// with `waitAnswering` while an answer of it is in flight; the pane's `machine`, and
    /// `showsTerminal` while the user asks to see its live terminal in place of its conversation.
    Q_PROPERTY(QObject* cells READ cells NOTIFY changed)
    /// The tabs whose cells are kept alive (a KeptTabsModel): `key`, `cells` (as above, each
    /// hidden tab's at rest), `current`, `onScreen`. The lone selected pane is a row of its own.
    Q_PROPERTY(QObject* keptTabs READ keptTabs CONSTANT)
    /// `split`, `sideBySide`, `x`, `y`, `width`, `height`, `help`.
    Q_PROPERTY(QObject* dividers READ dividers CONSTANT)
    /// `key`, `x`, `y` (the knob's centre).
    Q_PROPERTY(QObject* knobs READ knobs CONSTANT)
    /// The attention bell beside the canvas (an AttentionBellModel).
    Q_PROPERTY(QObject* bell READ bell CONSTANT)
public:
    SpaceCanvasModel(Fleet& fleet, QObject* parent);
    ~SpaceCanvasModel() override;

    QString content() const;
    QString emptyTitle() const;
    QString emptySymbol() const;
    QString emptyDescription() const;
    bool active() const { return face_.active; }
    QObject* tabs() const;
    bool toolbar() const { return face_.toolbar(); }
    bool tabsShown() const { return strip_.shown(); }
    double gap() const;
    int paneCount() const;
    QString lonePane() const;
    bool drawsCells() const;
    QString carried() const;
    bool settling() const { return carrying_.landing(); }
    bool gliding() const;
    QString glider() const;
    QString targetPane() const;
    QString targetZone() const;
    QVariantMap landing() const;
    bool resizing() const { return resize_.active(); }
    QObject* cells() const;
    QObject* keptTabs() const;
    /// The kept tabs' bookkeeping, as the view-model last updated it.
    const KeptTabs& kept() const { return kept_; }
    QObject* dividers() const;
    QObject* knobs() const;
    QObject* bell() const;

    /// The layout area's size in points (the canvas less one gap on every side).
    Q_INVOKABLE void setArea(double width, double height);
    /// Whether the window draws the canvas: only then does the shown tab's conversation grow.
    Q_INVOKABLE void setOnScreen(bool onScreen);
    /// The conversation of a cell (its `conversation` key); null until it is made, which
    /// `conversationReady` tells (one a display frame).
    Q_INVOKABLE QObject* conversation(const QString& key);
    /// Gives the maker of the cells' conversations (the window's models do; without one the
    /// cells show no conversation), which the pop-out windows' cells share.
    void setConversationMaker(PaneConversations::Maker maker);
    const PaneConversations::Maker& conversationMaker() const;
    /// Gives what a pane's empty composer reads (the window's models do: the words are the
    /// composer's); without it a light reply area reads nothing.
    void setPlaceholder(std::function<std::string(const AgentRef&)> placeholder);
    /// A key's text typed into a cell's light reply area: it goes at the end of the pane's draft
    /// and the pane is selected, so its full reply area comes with the text and the caret after
    /// it. Keys typed before that area takes the keyboard come here too and are kept.
    Q_INVOKABLE void typeIntoCell(const QString& pane, const QString& text);
    /// Shares the answers in flight with the window's strips (a choice answered in a cell's light
    /// area and in a strip is still answered once), and where a refused answer is told.
    void setAnswering(std::shared_ptr<std::set<std::string>> answering,
                      std::function<void(const std::string&)> notice);
    /// Answers what the cell's agent waits for with its choice `choice` (PaneWaitingLine's
    /// order), through the fleet as a strip's choice does; nothing while an answer of the same
    /// item is in flight.
    Q_INVOKABLE void answerCell(const QString& pane, int choice);
    /// Which parts of a light reply area show in its height and where its choices stand
    /// (PaneLightLayout), the chips' labels `choices` in the application's font at `textSize`
    /// in a row `rowWidth` wide: `question`, `choices`, `box`, `chips` (each chip's `x`, `y` and
    /// `width`, in the order of `choices`), `chipHeight` and `choicesHeight`.
    Q_INVOKABLE QVariantMap lightParts(double available, double question,
                                       const QStringList& choices, double textSize, double rowWidth,
                                       double box, double gap) const;
    /// What a cell shows below its title (PaneCellRoom): `rows`, `detail`.
    Q_INVOKABLE QVariantMap cellRoom(double below, double reply, double rowMinimum, double detail,
                                     double gap) const;
    /// A capsule button's look (CapsuleLook): `foreground`, `fill`, `fillOpacity`, `border`,
    /// `borderOpacity` (the colours are theme keys), `pressedOpacity`, `horizontalPadding`,
    /// `verticalPadding`.
    Q_INVOKABLE QVariantMap capsule(bool prominent) const;
    /// How a cell is drawn while moved (CellLift): `opacity`, `scale`, `shadowOpacity`,
    /// `shadowRadius`, `shadowOffset`.
    Q_INVOKABLE QVariantMap cellLift(bool held, bool lifted) const;
    /// A light reply area's send face stands beside its line (PaneLightReply::sendBeside).
    Q_INVOKABLE bool lightSendBeside(double width, double textSize, double sendWidth) const;
    /// How many cell conversations are made now.
    std::size_t conversationsMade() const;

    Q_INVOKABLE void clickCell(const QString& pane, bool focused);
    /// A double-click on a pane's title bar: zooms the pane, or unzooms its tab.
    Q_INVOKABLE void toggleZoom(const QString& pane);
    /// The title of a plan waiting in a cell too short to show it, clicked: zooms the pane, whose
    /// cell then has room for the plan; a zoomed tab stays zoomed.
    Q_INVOKABLE void zoomToRead(const QString& pane);
    Q_INVOKABLE void clickTab(const QString& tab);
    Q_INVOKABLE void newTab();

    /// A divider dragged to (`x`, `y`) in the layout area.
    Q_INVOKABLE void dragDivider(const QString& split, double x, double y);
    /// A knob dragged by (`dx`, `dy`) from where its drag began.
    Q_INVOKABLE void dragKnob(const QString& key, double dx, double dy);
    /// The pointer let go of a divider or knob: the ratios go to the multiplexer.
    Q_INVOKABLE void endResize();
    /// A knob's keyboard step: moves the corner by a fortieth of the area at once.
    Q_INVOKABLE void stepKnob(const QString& key, double dx, double dy);

    /// The pane's title bar pressed at (`pressX`, `pressY`) and the pointer now at (`x`, `y`),
    /// both in the layout area: the cell follows the pointer held where the press took it, the
    /// other panes make room as they will after the drop. The grab is the one the carry began
    /// with.
    Q_INVOKABLE void carryTo(const QString& pane, double pressX, double pressY, double x, double y);
    /// Whether a pointer `dx`, `dy` points from its press on a title bar carries the pane.
    Q_INVOKABLE bool carries(double dx, double dy) const { return PaneCarrying::farEnough(dx, dy); }
    /// The pointer let go of the carried pane at (`globalX`, `globalY`) on the desktop, over a
    /// tab button (`kind` "tab", the tab `tab`), the new-tab button ("newTab") or neither (""):
    /// the pane docks where the carry shows it, moves to that tab, gets a tab of its own, pops
    /// out when the point lies outside every window of the app, or glides back.
    Q_INVOKABLE void release(const QString& kind, const QString& tab, double globalX,
                             double globalY);
    /// The carry was called off (Escape, the pointer taken away): the pane glides back to its
    /// place and nothing is sent.
    Q_INVOKABLE void cancelCarry();

    /// The menus, freshly built: the rows of `ShownMenu::show`; `runMenu` runs the row whose
    /// `run` is `index` of the menu last built. A pane's menu begins with its "Open".
    Q_INVOKABLE QVariantList paneMenu(const QString& pane);
    Q_INVOKABLE QVariantList tabMenu(const QString& tab);
    /// The pane menu of an agent of any machine, for the rows that list agents; with
    /// `withdrawals`, first what waits for its machine and can be taken back.
    Q_INVOKABLE QVariantList agentMenu(const QString& machine, const QString& pane,
                                       bool withdrawals = false);
    /// A space's and a machine's menus, for the views that list them.
    Q_INVOKABLE QVariantList spaceMenu(const QString& machine, const QString& space);
    Q_INVOKABLE QVariantList machineMenu(const QString& machine);
    Q_INVOKABLE void runMenu(int index);
    /// Whether the key (with its modifiers) or the click opens the menu of the object it
    /// reaches: one rule for every view that offers an object's menu (`MenuGestures`).
    Q_INVOKABLE bool opensMenuByKey(int key, int modifiers) const;
    Q_INVOKABLE bool opensMenuByClick(int button, int modifiers) const;

    void refresh();
    void refreshOnce();

signals:
    void changed();
    void carriedChanged();
    /// Told before the cells move, so the views know whether to animate the move.
    void glidingChanged();
    void conversationReady(const QString& key);

private:
    /// The monotonic clock the carry's and the glide's timings run on, in seconds.
    static double clock();

    /// One tab's cells as the view keeps them.
    struct TabCells {
        KeptTab tab;
        /// None for the lone selected pane.
        std::optional<TabLayout> layout;
        std::optional<std::string> focused;
        std::shared_ptr<ConversationGrowthGate> gate;
        std::unique_ptr<RowsModel> cells;
    };
    /// Whether the canvas shows or keeps anything of `machine`: the shown space's machine, a
    /// kept tab's or a kept cell tree's.
    bool holdsMachine(const std::string& machine) const;
    /// Tells the kept tabs which tab is shown, then brings the kept cell trees and their
    /// conversations in step.
    void keep();
    /// The cell rows of a tab at rest, hidden tabs' and the shown one's alike.
    QVariantMap face(const TabCells& tree, const std::string& pane) const;
    void placeHidden();
    RowsModel& currentCells() const;
    /// Reads the cells' faces from the fleet, then places them.
    void place();
    /// Places the cells, dividers and knobs for the area and the drag in progress.
    void move();
    std::optional<PanexTab> tabNamed(const std::string& id) const;
    /// The carry changed: the views learn whether the cells glide, then the cells move; the
    /// carry's timer is set for its next due time.
    void carryMoved();

    Fleet& fleet_;
    SpaceCanvasFace face_;
    PaneResize resize_;
    /// A resize's ratios are being sent, one predicted step per split: the canvas shows them
    /// once all are in. Between the steps of a corner its lines would stand apart, the knob
    /// would give way to two and be made again, and the keyboard it held would be lost.
    bool committing_ = false;
    // A refresh under way, and whether another was asked for meanwhile (refresh()).
    bool refreshing_ = false;
    bool refreshAgain_ = false;
    PaneCarrying carrying_;
    /// The glide the views were last told of ("~" and its pane), "" for none.
    QString glidingShown_;
    QTimer carryTimer_;
    /// The cells move to a layout laid out anew until then (the monotonic clock's seconds).
    double springUntil_ = 0;
    QTimer springTimer_;
    /// How long a move to a new layout takes, a little more than the cells' animation.
    static constexpr double springSeconds = 0.36;
    std::optional<PaneLayoutGeometry::Cell> landing_;
    ShownMenu menu_;
    std::map<std::string, QVariantMap> faces_;
    /// The cells model that holds `faces_` as they are now (none until `move` writes them after
    /// a refresh): its rows need only move.
    const RowsModel* placedFaces_ = nullptr;
    double gap_ = 8;
    KeptTabs kept_;
    /// The tab last given to the kept tabs, and whether it was given as on screen.
    std::optional<KeptTab> shownTab_;
    bool shownActive_ = false;
    bool onScreen_ = false;
    std::map<std::string, TabCells> trees_;
    std::string currentKey_;
    std::unique_ptr<RowsModel> noCells_;
    std::unique_ptr<KeptTabsModel> keptRows_;
    std::unique_ptr<PaneConversations> conversations_;
    /// Each cell's conversation key: its pane and the gate its conversation grows through.
    std::map<std::string, std::pair<AgentRef, std::shared_ptr<ConversationGrowthGate>>> wanted_;
    /// The gate the lone selected pane's conversation grows through: open while the canvas is
    /// drawn on the home screen, closed under the overview and on settings.
    std::shared_ptr<ConversationGrowthGate> homeGrowth_;
    std::unique_ptr<RowsModel> tabs_;
    std::unique_ptr<RowsModel> dividers_;
    std::unique_ptr<RowsModel> knobs_;
    std::unique_ptr<AttentionBellModel> bell_;
    std::function<std::string(const AgentRef&)> placeholder_;
    std::shared_ptr<std::set<std::string>> answering_ = std::make_shared<std::set<std::string>>();
    std::function<void(const std::string&)> notice_;
    double width_ = 0;
    double height_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    /// Last, so its grants stop before the rest goes.
    TabStripDeferral strip_;
};

} // namespace tolvan
