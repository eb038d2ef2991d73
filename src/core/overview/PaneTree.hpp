#pragma once
// A tab's panes as a tree of splits, without the cell sizes: read from a tab's layout, laid back
// out into cells, written to and read from a compact text ("R0.6(P,D0.5(P,P))"), reshaped into
// the standard arrangements, and turned into the pane moves that give a live tab a wanted shape.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agentkit/JSON.hpp"
#include "core/panex/TabLayout.hpp"

namespace tolvan {

class PaneTree {
public:
    enum class Arrangement { sideBySide, stacked, grid, mainAndStack };
    enum class Edge { left, right, top, bottom };

    /// One multiplexer request of a plan.
    struct Step {
        std::string method;
        JSON::Object params;
        bool operator==(const Step&) const = default;
    };

    /// Place `pane` by splitting `holder`, which keeps `ratio` of the split.
    struct Dock {
        std::string pane;
        std::string holder;
        std::string direction;
        double ratio = 0.5;
        bool operator==(const Dock&) const = default;
    };

    /// Where a pane sits: the pane beside it in its split, the split's direction and ratio,
    /// whether the pane is the split's first part, and whether the other part is one pane.
    struct Place {
        std::string neighbor;
        std::string direction;
        double ratio = 0.5;
        bool first = false;
        bool acrossOne = false;
        bool operator==(const Place&) const = default;
    };

    struct Laid {
        std::vector<PaneFrame> panes;
        std::vector<LayoutSplit> splits;
    };

    static PaneTree leaf(std::string paneID = {});
    static PaneTree split(std::string direction, double ratio, PaneTree first, PaneTree second);

    /// The tree of a tab's layout; nothing when its splits do not tile the area exactly.
    static std::optional<PaneTree> fromLayout(const TabLayout& layout);
    /// Reads the text form (whitespace ignored); nothing when it breaks the grammar.
    static std::optional<PaneTree> fromText(std::string_view text);

    bool isLeaf() const { return !first_; }
    const std::string& paneID() const { return paneID_; }
    const std::string& direction() const { return direction_; }
    double ratio() const { return ratio_; }
    const PaneTree& first() const { return *first_; }
    const PaneTree& second() const { return *second_; }

    Laid laidOut(const CellRect& rect) const;
    /// The pane ids, first part before second, depth first.
    std::vector<std::string> panes() const;
    /// The same tree with every pane id empty.
    PaneTree shape() const;
    /// Same splits and directions, ignoring ratios and ids.
    bool fits(const PaneTree& other) const;
    int count(std::string_view across) const;
    /// Every ratio made even across the split's own direction.
    PaneTree evened() const;
    std::vector<std::pair<std::vector<bool>, double>> splitRatios() const;
    std::string text() const;

    static PaneTree arrangement(Arrangement kind, int count);
    static std::string_view name(Arrangement kind);
    static std::optional<Arrangement> arrangementNamed(std::string_view name);
    static const std::vector<Arrangement>& allArrangements();

    PaneTree withPanes(const std::vector<std::string>& ids) const;
    std::optional<PaneTree> removing(std::string_view paneID) const;
    std::vector<Dock> docks() const;
    PaneTree docking(std::string_view pane, std::string_view target, Edge edge) const;
    std::optional<Place> place(std::string_view paneID) const;

    /// Parks the pane in a new tab of the workspace, then moves it beside the target.
    static std::vector<Step> dock(std::string_view pane, std::string_view target, Edge edge,
                                  std::string_view tab, std::string_view workspace);
    /// The moves that rebuild the tab in the tree's shape with the panes in the given order;
    /// nothing when the list is empty or its length differs from the tree's pane count.
    static std::optional<std::vector<Step>> rearrange(const std::vector<std::string>& panes,
                                                      const PaneTree& tree, std::string_view tab,
                                                      std::string_view workspace);

    PaneTree(const PaneTree& other);
    PaneTree& operator=(const PaneTree& other);
    PaneTree(PaneTree&&) noexcept = default;
    PaneTree& operator=(PaneTree&&) noexcept = default;
    ~PaneTree() = default;

    bool operator==(const PaneTree& other) const;

private:
    PaneTree() = default;

    std::string paneID_;
    std::string direction_;
    double ratio_ = 0.5;
    std::unique_ptr<PaneTree> first_;
    std::unique_ptr<PaneTree> second_;
};

/// The layout with its panes and splits replaced by the tree laid out in its area, not zoomed.
TabLayout laying(const TabLayout& layout, const PaneTree& tree);

} // namespace tolvan
