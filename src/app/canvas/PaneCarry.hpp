#pragma once
// A pane carried by its title bar inside one tab, from the pointer's first move until the cells
// stand still again. While carried the pane follows the pointer and the others make room; the
// release docks it beside another pane, hands it to a tab button or the new-tab button, pops it
// out when it is let go outside every window of the app, or lets it glide back. A dock lands:
// the cell rests where the pane will be until the tab's layout changes (the prediction or the
// multiplexer's answer arrives) or two seconds pass, so a refused move falls back by itself.
// Glides (a landing, a cancel, the end of a landing) are marked for a moment so the view
// animates exactly those changes and follows the pointer directly otherwise.
//
// Time is the caller's monotonic clock in seconds, so the rules run without one.

#include "app/canvas/PaneMovePreview.hpp"
#include "app/canvas/PopOutPlacement.hpp"
#include "core/panex/TabLayout.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvan {

/// One carry.
struct PaneMove {
    std::string pane;
    /// Where the pointer holds the cell: fractions of its width and height from its top-left.
    double grabX = 0;
    double grabY = 0;
    /// The pointer in the layout area.
    double x = 0;
    double y = 0;
    /// Where the pane would dock if let go now; never while outside.
    std::optional<PaneMoveTarget> target;
    /// The pointer is outside the layout area.
    bool outside = false;
    /// The dock has been sent: the cell rests at its new place until the layout answers.
    bool landing = false;
    bool operator==(const PaneMove&) const = default;
};

class PaneCarrying {
public:
    /// The longest a landing waits for the tab's new layout.
    static constexpr double landingLimit = 2;
    /// How long the cells' changes animate after a glide began: longer than the glide itself
    /// (about a third of a second), so a late first frame still shows all of it.
    static constexpr double glideWindow = 1;

    /// What a release asks of the caller.
    enum class Release {
        /// Nothing was carried.
        none,
        /// Dock the pane beside `target` (the landing has begun).
        dock,
        /// Give the pane to the drop spot under the pointer.
        spot,
        /// Pop the pane out at the release point.
        popOut,
        /// Nothing to send: the pane glides back.
        cancel,
    };

    /// How far, in points, the pointer goes from its press before the pane is carried: a
    /// shorter drag is a click on the title bar and moves nothing.
    static constexpr double startDistance = 3;
    /// Whether a pointer `dx`, `dy` points from its press has gone far enough to carry the pane.
    static bool farEnough(double dx, double dy);
    /// Where a press at (`x`, `y`) of a `width` x `height` layout area, cells `gap` apart, holds
    /// `pane`'s cell: fractions of the cell's width and height from its top-left corner. Nothing
    /// for a pane the layout does not have.
    static std::optional<std::pair<double, double>> grab(const TabLayout& layout,
                                                         const std::string& pane, double x,
                                                         double y, double width, double height,
                                                         double gap);

    const std::optional<PaneMove>& move() const { return move_; }
    /// The pane follows the pointer (carried, not landing).
    bool carrying() const { return move_ && !move_->landing; }
    bool landing() const { return move_ && move_->landing; }
    /// Whether the cells' changes animate now.
    bool gliding(double now) const { return glideUntil_ && now < *glideUntil_; }
    /// The pane whose release began the glide, drawn above the others while it glides.
    const std::string& glider() const { return glider_; }
    /// When `tick` next has something to do; nothing when it has not.
    std::optional<double> due() const;

    /// The pointer at (`x`, `y`) in a layout area of `width` x `height` with `pane` held at
    /// (`grabX`, `grabY`): continues the carry of that pane with its first grab, or starts a new
    /// one (replacing a landing). A pane the layout does not have starts nothing. Whether the
    /// carry changed.
    bool carry(const TabLayout& layout, const std::string& pane, double grabX, double grabY,
               double x, double y, double width, double height);
    /// The pointer let go: over a drop spot (`overSpot`) or not, inside a visible window of the
    /// app (`insideWindow`) or outside all of them. A dock that changes where panes stand lands;
    /// a spot and a pop-out end the carry at once; anything else glides back.
    Release release(const TabLayout& layout, bool overSpot, bool insideWindow, double now);
    /// The carry was called off (Escape, the pointer taken away): the pane glides back and
    /// nothing is sent. A landing goes on, its move being sent already. Whether a carry ended.
    bool cancel(double now);
    /// The tab's layout changed: a landing ends at once (the cells already stand where the
    /// layout puts them; a glide under way finishes there). Whether anything changed.
    bool layoutChanged();
    /// Ends a landing older than `landingLimit` with a glide back, and a glide whose window
    /// passed. Whether anything changed.
    bool tick(double now);

    /// Whether `point` lies in one of `windows` (the visible windows of the app).
    static bool insideAny(const ScreenPoint& point, const std::vector<ScreenRect>& windows);

private:
    std::optional<PaneMove> move_;
    std::optional<double> landedAt_;
    std::optional<double> glideUntil_;
    std::string glider_;
};

} // namespace tolvan
