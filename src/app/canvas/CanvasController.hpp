#pragma once
/// What the canvas asks of the fleet: one split's ratio, swaps, even splits and whole
/// arrangements (rebuilt step by step when the shape differs), arrangements saved by name, tabs
/// saved as templates and opened again, pane moves between tabs and spaces, pop-outs and putting
/// moved panes back, and the object menus' actions on spaces, tabs and panes. The canvas's one
/// header other features use: the palette offers a tab's layout items and the templates too.
/// Threads: main thread only, like the fleet. A controller holds nothing of its own: make one
/// where it is needed (`CanvasController(fleet).saveLayout(...)`); callbacks that outlive a call
/// hold the fleet's address and `Fleet::alive()`, never the controller.

#include "app/fleet/Fleet.hpp"
#include "core/overview/LayoutTemplate.hpp"
#include "core/overview/PaneTree.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tolvan {

class CanvasController {
public:
    explicit CanvasController(Fleet& fleet) : fleet_(fleet) {}

    // The canvas's state kept in the fleet.

    /// The dialog the views are asked to show about an object, when one is asked for.
    static const std::optional<ObjectRequest>& objectRequest(const Fleet& fleet) {
        return fleet.featureState<Kept>().objectRequest;
    }
    /// Stores the request; notifies (FleetProperty::objectRequest) when it differs.
    void setObjectRequest(std::optional<ObjectRequest> request);
    /// Opens a pop-out window; set by the pop-out windows (PopOutWindows), empty until then.
    using PopOutOpener = std::function<void(const PopOut&)>;
    static PopOutOpener& openPopOut(Fleet& fleet) { return fleet.featureState<Kept>().openPopOut; }
    static const PopOutOpener& openPopOut(const Fleet& fleet) {
        return fleet.featureState<Kept>().openPopOut;
    }

    // Tab layouts (CanvasController.cpp).

    /// Sets one split of the layout to `ratio` (kept within 0.1 to 0.9); nothing for an unknown
    /// split.
    void setSplit(const std::string& machine, const TabLayout& layout, const std::string& split,
                  double ratio);

    /// Exchanges two panes' places; nothing for a pane with itself.
    void swapPanes(const std::string& machine, const std::string& first, const std::string& second);

    /// Makes every split of the tab even.
    void evenOut(const std::string& machine, const std::string& tab);
    /// One action per split whose ratio differs from the tree's by more than 0.002, each
    /// predicted on top of the one before.
    void applySplitRatios(const std::string& machine, const TabLayout& layout,
                          const PaneTree& tree);
    /// The tab's layout is known, holds two panes or more and forms a tree.
    bool canArrange(const std::string& machine, const std::string& tab) const;
    /// Rearranges the tab into the target's shape: ratios only when the shape fits, else the
    /// steps that rebuild it, with the predicted layout held until they are answered.
    void arrange(const std::string& machine, const std::string& tab, const PaneTree& target);
    /// Sends every step at once, in order, as its own command; `then` runs after the last
    /// step's reply and after any failed one (it may run more than once).
    void sendSteps(const std::vector<PaneTree::Step>& steps, const std::string& machine,
                   std::function<void()> then);

    // Pane moves between tabs and spaces, pop-outs, putting moved panes back and the keyboard
    // hand-off (PaneMoves.cpp).

    /// Gives the next multiplexer request from the previous one's result (nothing before the
    /// first), or nothing when the plan is done.
    using NextStep = std::function<std::optional<PaneTree::Step>(const std::optional<JSON>&)>;
    /// Sends one step at a time, each after the previous one's reply: `finish` once `next` has
    /// nothing more, `failed` with the first failed reply (also a command never sent).
    void chainSteps(const std::string& machine, NextStep next, std::function<void()> finish,
                    std::function<void(const CommandReply&)> failed);
    /// Where a move into a space of its own ended: the new space, where the pane came from, and
    /// the pane's new address when a reply named it.
    using MovedOut = std::function<void(const std::string& space, const PopOutOrigin& origin,
                                        const std::optional<AgentRef>& pane)>;
    /// Moves the pane into a new space of its own, labelled after its agent; `arrived` runs when
    /// the multiplexer named the new space. False (nothing sent) when the pane has no agent, its
    /// tab no tree, or it already has a space to itself.
    bool moveToNewSpace(const AgentRef& ref, MovedOut arrived);
    /// The pane shares its space with another pane (of any of its tabs).
    bool canMoveToOwnSpace(const AgentRef& ref) const;
    /// Moves the pane into a new space of its own and, once it arrives, records where it came
    /// from (`MovedSpaces`) and reveals it in its new place.
    void moveToOwnSpace(const AgentRef& ref);
    /// The pane's space has a recorded origin whose space still exists.
    bool canPutBack(const AgentRef& ref) const;
    /// Moves the pane's space back to its recorded origin; once it arrives the record is
    /// forgotten and the pane revealed. Nothing without a record.
    void putBackToOrigin(const AgentRef& ref);
    /// Opens the pane in a window of its own: moved into a new space first, unless it is alone
    /// in a space of one tab (then that space opens). Nothing without `openPopOut`.
    void popOut(const AgentRef& ref);
    /// The same, the window opening on the screen of `point`.
    void popOut(const AgentRef& ref, ScreenPoint point);
    /// Opens the tab in a window of its own: its panes moved into a new space first, unless it
    /// is the only tab of its space.
    void popOut(const std::string& machine, const PanexTab& tab);
    /// Whether the tab could pop out: a window opener is set and the tab's layout forms a tree.
    bool canPopOut(const std::string& machine, const std::string& tab) const;

    /// A pane dropped on another pane: the centre swaps them (same tab only), an edge docks the
    /// dragged pane on that side of the target (same tab: one batch; another tab: one step per
    /// reply, the selection following the pane). Inside one space the tabs' predicted layouts
    /// are held until the steps are answered.
    void movePane(const AgentRef& ref, const AgentRef& onto, PaneDropZone zone);
    /// Moves the pane into another tab of its machine (beside that tab's focused pane); the
    /// selection follows it, and inside one space both tabs' layouts are held until the reply.
    void movePane(const AgentRef& ref, const PanexTab& tab);
    /// Moves the pane into a new tab of `space`; nothing when it already has a tab of its own
    /// there. Inside its own space the tab it leaves is held until the reply.
    void movePane(const AgentRef& ref, const std::string& space, const std::string& machine);
    /// Turns zoom off in each listed tab that is zoomed.
    void unzoomTabs(const std::string& machine, const std::vector<std::string>& tabs);
    /// Keeps a selection on the pane `from` on the pane's new id.
    void followMovedPane(const std::string& machine, const std::string& from,
                         const std::optional<std::string>& to);
    /// The first machine whose snapshot lists the tab.
    std::optional<std::string> machineName(const std::string& holdingTab) const;
    /// Docks `pane` beside `beside` on `edge` within the layout's tab, the predicted layout
    /// held until the steps are answered; nothing for a pane beside itself.
    void dock(const std::string& machine, const TabLayout& layout, const std::string& pane,
              const std::string& beside, PaneTree::Edge edge);
    /// Selects the pane a window showing the space should give the keyboard to, unless the
    /// selected pane already lies in that space.
    void takeKeyboard(const std::string& machine, const std::string& space);

    /// Brings the panes of a moved-out space back where `origin` says they came from: one pane
    /// docks beside its old neighbour (the old arrangement rebuilt and held when the old tab
    /// still holds the same panes), anything else returns as whole tabs. `arrived` hears the
    /// landed pane (nothing when no reply named it) once every step is answered.
    void putBack(const std::string& machine, const std::string& space, const PopOutOrigin& origin,
                 std::function<void(const std::optional<AgentRef>&)> arrived = nullptr);

    // Saved arrangements and templates (CanvasController.cpp).

    /// The arrangements of "layout.saved", in order (entries that do not read skipped).
    std::vector<std::pair<std::string, PaneTree>> savedLayouts() const;

    /// Stores the tab's arrangement shape under the cleaned name, replacing one of that name;
    /// nothing for an empty name, an unknown tab or a configuration that cannot be written.
    void saveLayout(const std::string& machine, const std::string& tab, const std::string& name);
    /// Exports the tab and stores it as a template of the cleaned name (spaces and tabs trimmed,
    /// colons removed); nothing for an empty name or a tab the snapshot does not show. Ends
    /// with a notice.
    void saveTemplate(const std::string& machine, const std::string& tab, const std::string& name);
    /// The saved templates of "layout.templates", in order (entries that do not read skipped).
    std::vector<LayoutTemplate> templates() const;
    /// Opens the template as a new tab of the space.
    void openTemplate(const LayoutTemplate& layoutTemplate, const std::string& machine,
                      const std::string& space);

    // Object actions of the menus and dialogs (ObjectActions.cpp). Every change runs as a
    // multiplexer action on the object's machine; none waits for its reply.

    /// The object's display name; empty when it is not found. Static, like the next one: the
    /// canvas's faces read it from a const fleet.
    static std::string title(const Fleet& fleet, const PanexObject& object);
    /// The question a close dialog asks about the object.
    static std::string closeConfirmation(const Fleet& fleet, const PanexObject& object);
    /// Renames the object to the name without its surrounding spaces and tabs; nothing when
    /// nothing is left.
    void rename(const PanexObject& object, const std::string& name);
    void close(const PanexObject& object);
    /// Splits the pane "right" or "down".
    void split(const AgentRef& ref, const std::string& direction);
    /// Whether the pane's tab is zoomed; false without an agent or a layout.
    bool isZoomed(const AgentRef& ref) const;
    /// Zooms or unzooms the pane; nothing without an agent.
    void setZoom(const AgentRef& ref, bool zoomed);
    /// Pins (at the end) or unpins an agent name in the sidebar's list; a configuration that
    /// cannot be written leaves the pins as they were.
    void setPinned(const std::string& name, bool pinned);
    void newSpace(const std::string& machine);
    void newTab(const std::string& machine, const std::string& space);
    /// Selects the pane that stands for the tab; nothing when it has none.
    void showTab(const std::string& machine, const PanexTab& tab);
    /// Moves the tab `offset` places among its space's tabs; nothing past either end.
    void moveTab(const std::string& machine, const PanexTab& tab, std::int64_t offset);
    /// Asks the views for the dialog of that kind about the object, replacing a pending request.
    void requestAction(ObjectRequest::Kind kind, const PanexObject& object);
    /// The layout items of a tab's menu: even out, the arrangements, the saved layouts, save
    /// layout, save as template, and (when its layout is known) the templates.
    std::vector<MenuAction> tabLayoutActions(const std::string& machine, const std::string& tab);

private:
    struct Kept {
        std::optional<ObjectRequest> objectRequest;
        PopOutOpener openPopOut;
    };

    Fleet& fleet_;
};

} // namespace tolvan
