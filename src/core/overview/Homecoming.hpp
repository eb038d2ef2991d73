#pragma once
// Bringing panes back where they came from, one multiplexer request at a time: either one pane
// docked beside its old neighbour (and, when the old arrangement is known, the whole old tab
// rebuilt around it), or a list of tabs, each moved into a space as a new tab and put back at
// its old position. The caller sends each step and passes the request's result to the next call.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agentkit/JSON.hpp"
#include "core/overview/PaneTree.hpp"
#include "core/overview/Relocation.hpp"

namespace tolvan {

struct Homecoming {
    /// A tab to bring back: its arrangement, with the panes' identifiers in its leaves.
    struct Tab {
        PaneTree tree;
        std::optional<std::string> label;
        bool operator==(const Tab&) const = default;
    };
    /// The old tab: its panes in tree order, "" in the slot of the pane coming back, and its shape.
    struct Original {
        std::vector<std::string> panes;
        PaneTree shape;
        bool operator==(const Original&) const = default;
    };

    /// The tabs still to bring back, in order.
    std::vector<Tab> waiting;
    /// The position the next tab brought back takes.
    std::int64_t index = 0;
    std::optional<Relocation> relocation;
    bool moved = false;
    bool swapped = false;
    /// The requests still to send to rebuild the old tab's arrangement.
    std::optional<std::vector<PaneTree::Step>> rebuild;
    /// The identifier the moved pane landed under, once a result has named it.
    std::optional<std::string> landed;

    /// Brings `pane` into `tab` beside `beside`, split `direction` ("right" or "down") with
    /// `ratio`; `first` puts it before the neighbour (left of or above it).
    static Homecoming dock(std::string pane, std::string tab, std::string beside,
                           std::string direction, double ratio, bool first,
                           std::optional<Original> original);
    /// Brings the tabs back into `workspace` as new tabs at consecutive positions from `at`.
    static Homecoming tabs(std::vector<Tab> tabs, std::string workspace, std::int64_t at);

    /// The next request, learning from the previous request's result (nullptr before the first);
    /// nothing when done or when a result lacks what the next request needs.
    std::optional<PaneTree::Step> next(const JSON* result);

    /// The tree the old tab will have once the pane is back; nothing until the pane has landed,
    /// without the old arrangement, and when bringing tabs back.
    std::optional<PaneTree> rebuilt() const;

    bool operator==(const Homecoming&) const = default;

private:
    struct DockMode {
        std::string pane;
        std::string tab;
        std::string beside;
        std::string direction;
        double ratio = 0.5;
        bool first = false;
        std::optional<Original> original;
        bool operator==(const DockMode&) const = default;
    };
    struct TabsMode {
        std::string workspace;
        bool operator==(const TabsMode&) const = default;
    };

    explicit Homecoming(std::variant<DockMode, TabsMode> mode) : mode_(std::move(mode)) {}
    std::optional<PaneTree::Step> nextDock(DockMode& mode, const JSON* result);
    std::optional<PaneTree::Step> nextTab(const TabsMode& mode, const JSON* result);

    std::variant<DockMode, TabsMode> mode_;
};

} // namespace tolvan
