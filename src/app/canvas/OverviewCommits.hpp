#pragma once
// Which overview cards take the pointer: while the overview rests at zoom 1 the visible cards are
// handed the pointer one at a time, nearest the middle first and at least 7.5 ms apart, each at
// the camera offset it was handed it at; a pan leaves every card stale until it is handed the
// pointer again. Every other pointer event, and every event while the overview is not
// interactive, stays with the plane's own gestures.
//
// Threads: main thread only, like the overview model.

#include "core/overview/OverviewLayout.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tolvan {

struct OverviewCommits {
    /// The least time between two commits, in seconds.
    static constexpr double spacing = 0.0075;

    enum class Step {
        /// A card was committed; more may follow.
        committed,
        /// Too soon after the last commit: nothing this tick, the ticks go on.
        waited,
        /// Nothing to commit, or the overview is not interactive: the ticks stop.
        stop,
    };

    /// Camera offset each card was last committed at, by pane key.
    std::map<std::string, std::pair<double, double>> committed;
    /// The plan the cards were committed in.
    std::optional<OverviewLayout::Plan> plan;

    /// A new scene mounted: a new plan puts every card back at its place on the plane, to be
    /// committed afresh; a scene whose titles or statuses alone changed keeps every commit.
    /// Whether the commits were reset.
    bool mount(const OverviewLayout::Plan& shown);
    /// When the last commit happened, in seconds of a steady clock.
    std::optional<double> lastCommit;

    /// The card was committed at the camera's offset (stale after a pan).
    bool current(const std::string& key, const OverviewLayout::Camera& camera) const;
    /// The card to commit next: among the candidates not current, the one on screen nearest the
    /// view's middle; nothing when that one is off screen.
    std::optional<OverviewLayout::Pane> next(const std::vector<OverviewLayout::Pane>& candidates,
                                             const OverviewLayout::Camera& camera, double width,
                                             double height) const;
    /// One tick of the committing at time `now`.
    Step step(bool interactive, const std::vector<OverviewLayout::Pane>& candidates,
              const OverviewLayout::Camera& camera, double width, double height, double now);
    /// A mounted card as measured: its rectangle on the plane and where it is drawn in the
    /// plane view's points; nothing drawn when the card has left the view.
    struct Placed {
        OverviewLayout::Rect plane;
        std::optional<OverviewLayout::Rect> drawn;
    };
    /// How far drawn cards stray from where the camera puts them: the largest difference, in
    /// points, of the left, top, width or height of a card the camera shows in the `width` x
    /// `height` view; infinity once any card has left the view; nothing when no card was
    /// measured.
    static std::optional<double> placementError(const std::vector<Placed>& cards,
                                                const OverviewLayout::Camera& camera, double width,
                                                double height);
    /// A card takes the pointer: the overview is interactive and the card is current.
    bool takesPointer(const std::string& key, bool interactive,
                      const OverviewLayout::Camera& camera) const {
        return interactive && current(key, camera);
    }
};

} // namespace tolvan
