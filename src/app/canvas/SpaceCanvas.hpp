#pragma once
// What a space canvas shows: the machine and space (pinned by a pop-out window, else the fleet's
// selection), the tabs its strip lists, the tab whose layout it draws (a tab held by a layout
// change in flight first), and what fills it when there is no layout to draw.

#include "app/fleet/FleetTypes.hpp"
#include "core/panex/PanexTab.hpp"
#include "core/panex/TabLayout.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvan {

class Fleet;
class TextLayoutBudget;

struct SpaceCanvasFace {
    enum class Content {
        /// No machine, snapshot or workspace to show.
        pickSpace,
        /// The current tab's layout.
        layout,
        /// The fleet's selected pane alone (the space's tab has no layout yet; main window only).
        selectedPane,
        /// "Nothing in this space".
        nothing,
    };
    /// The space a pop-out window pins its canvas to.
    struct Pinned {
        std::string machine;
        std::string space;
    };

    Content content = Content::pickSpace;
    std::string machine;
    std::string space;
    /// A pinned canvas is always active; the main window's only on the home screen.
    bool active = false;
    /// The space's tabs in snapshot order, less those whose panes all pass into another tab's
    /// held layout.
    std::vector<PanexTab> visibleTabs;
    std::optional<std::string> currentTab;
    /// The current tab's layout (the held one first), with Content::layout.
    std::optional<TabLayout> layout;
    /// The selected pane, with Content::selectedPane.
    std::optional<AgentRef> pane;
    /// The layout's focused pane, with Content::layout: the selected agent when it lies in the
    /// layout, else the pane the tab shows (`Fleet::shownPane`).
    std::optional<std::string> focusedPane;

    /// The pane of the canvas's one cell when that cell is the selected agent's: the selected
    /// pane of a tab with no layout yet, or the only pane of a one-pane tab. Its cell holds the
    /// selected pane's whole view (the live terminal too); none with several cells or none.
    std::optional<AgentRef> lonePane(const std::optional<AgentRef>& selected) const;
    /// Whether the canvas draws cells: a layout with panes, or the selected pane alone.
    bool drawsCells() const;

    /// The tab strip and the new-tab button show with two or more visible tabs.
    bool toolbar() const { return visibleTabs.size() >= 2; }
    /// What an empty canvas says: a title, a system symbol's name and a description; all empty
    /// when the canvas draws a layout or a pane.
    struct EmptyState {
        std::string title;
        std::string symbol;
        std::string description;
    };
    EmptyState emptyState() const;

    static SpaceCanvasFace of(const Fleet& fleet, const std::optional<Pinned>& pinned);
    /// The focused pane of a tab's layout: the selected agent when it lies in the layout, else
    /// the pane the tab shows; none when the tab shows none.
    static std::optional<std::string> focusedPaneOf(const Fleet& fleet, const std::string& machine,
                                                    const TabLayout& layout);
    /// A zoomed layout as the canvas draws it: zoomed on its focused pane (the selected agent
    /// when it lies in the tab), so that choosing another agent of a zoomed tab shows that
    /// agent rather than the pane the multiplexer zoomed; any other layout as it is.
    static void zoomOnFocused(TabLayout& layout, const std::optional<std::string>& focused);
    /// A tab's layout as the canvas draws it: the one held by a change in flight, else the
    /// fleet's; none when neither exists.
    static std::optional<TabLayout> tabLayout(const Fleet& fleet, const std::string& machine,
                                              const std::string& tab);
};

/// How a pane's cell is drawn while it is moved: held by the pointer inside its layout it rises
/// (a shadow below it, slightly larger); carried off by the desktop's drag it steps back (faint,
/// slightly smaller), since the drag's own picture is what follows the pointer then.
struct CellLift {
    double opacity = 1;
    double scale = 1;
    /// A black shadow of this opacity, blurred over `shadowRadius` points, `shadowOffset`
    /// points below the cell.
    double shadowOpacity = 0;
    double shadowRadius = 0;
    double shadowOffset = 0;

    /// `held`: carried by its title bar inside the layout; `lifted`: carried by a desktop drag.
    static CellLift of(bool held, bool lifted);
    bool operator==(const CellLift&) const = default;
};

/// The look of the canvas's capsule buttons (the tab buttons and the new-tab button): the
/// prominent one (the current tab) in the accent, the others in the neutral ink that contrasts
/// with the window (the theme's `ink`). Colours are the theme's keys.
struct CapsuleLook {
    std::string foreground;
    std::string fill;
    double fillOpacity = 0;
    std::string border;
    double borderOpacity = 0;
    /// The whole control's opacity while pressed.
    double pressedOpacity = 0.7;
    double horizontalPadding = 10;
    double verticalPadding = 4;

    static CapsuleLook of(bool prominent);
};

/// Whether the main window's tab strip is drawn. It follows the home screen only once the text
/// layout budget grants a whole frame, so coming back from the overview (whose cards lay out
/// much text) does not also lay out the strip in the same frame; leaving hides it after the same
/// wait. The strip stops taking clicks at once: that follows the canvas's active flag, not this.
class TabStripDeferral {
public:
    /// `home` reads whether the screen is home now; `changed` is told when `shown` changes.
    TabStripDeferral(std::shared_ptr<TextLayoutBudget> budget, std::function<bool()> home,
                     std::function<void()> changed);
    ~TabStripDeferral();
    TabStripDeferral(const TabStripDeferral&) = delete;
    TabStripDeferral& operator=(const TabStripDeferral&) = delete;

    bool shown() const { return shown_; }
    /// The fleet changed: a change of the home screen starts a wait for the budget, after which
    /// `shown` becomes whether the screen is home at that moment. The first look only notes the
    /// screen, so a canvas opened on another screen keeps its strip until the screen changes.
    void screenMayHaveChanged();

private:
    std::shared_ptr<TextLayoutBudget> budget_;
    std::function<bool()> home_;
    std::function<void()> changed_;
    std::optional<bool> seen_;
    bool shown_ = true;
    /// Grants that arrive after the canvas is gone do nothing.
    std::shared_ptr<TabStripDeferral*> self_;
};

/// A tab button's text: its label, else its number.
std::string tabButtonText(const PanexTab& tab);
/// A tab button's help: "Tab <number> · <pane count> panes. Drop a pane here to move it into this
/// tab." ("1 pane" for one).
std::string tabButtonHelp(const PanexTab& tab);

} // namespace tolvan
