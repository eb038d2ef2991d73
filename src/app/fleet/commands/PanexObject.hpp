#pragma once
// What the object menus and dialogs act on: a space, tab or pane of a machine, a request for the
// dialog about one, and one item of a context menu (described once for every kind of menu).

#include "app/fleet/FleetTypes.hpp"

#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace tolvan {

namespace PanexObjects {
struct Space {
    std::string machine;
    /// The workspace id.
    std::string id;
    bool operator==(const Space&) const = default;
};
struct Tab {
    std::string machine;
    /// The tab id.
    std::string id;
    bool operator==(const Tab&) const = default;
};
struct Pane {
    AgentRef ref;
    bool operator==(const Pane&) const = default;
};
} // namespace PanexObjects

/// The multiplexer object (space, tab or pane) a menu or an object request acts on.
struct PanexObject {
    std::variant<PanexObjects::Space, PanexObjects::Tab, PanexObjects::Pane> value;
    bool operator==(const PanexObject&) const = default;

    static PanexObject space(std::string machine, std::string id) {
        return {PanexObjects::Space{std::move(machine), std::move(id)}};
    }
    static PanexObject tab(std::string machine, std::string id) {
        return {PanexObjects::Tab{std::move(machine), std::move(id)}};
    }
    static PanexObject pane(AgentRef ref) { return {PanexObjects::Pane{std::move(ref)}}; }
    /// The machine the object lives on.
    const std::string& machine() const;
    /// The workspace, tab or pane id.
    const std::string& id() const;
};

/// A menu's request for the dialog about an object; the views notice a new request by its id.
struct ObjectRequest {
    enum class Kind { rename, close, saveLayout, saveTemplate, watchOutput };
    /// A fresh random identifier per request.
    std::string id;
    Kind kind = Kind::rename;
    PanexObject object;
    bool operator==(const ObjectRequest&) const = default;
};

/// One item of a context menu; `title` is its identity within a list.
struct MenuAction {
    std::string title;
    std::string symbol;
    bool destructive = false;
    /// A separator stands before the item.
    bool separated = false;
    bool enabled = true;
    std::function<void()> run;
    /// With items here the entry is a submenu of them, titled by this one, and runs nothing.
    std::vector<MenuAction> submenu = {};
    /// The name assistive tools and tests know the entry by, where it has one of its own.
    std::string identifier = {};
    /// The window's key that does the same, written beside the title ("Ctrl+T"); empty for none.
    std::string shortcut = {};
};

} // namespace tolvan

template <> struct std::hash<tolvan::PanexObject> {
    std::size_t operator()(const tolvan::PanexObject& object) const noexcept {
        std::size_t seed = object.value.index();
        auto feed = [&seed](const std::string& text) {
            seed = seed * 31 + std::hash<std::string>()(text);
        };
        feed(object.machine());
        feed(object.id());
        return seed;
    }
};
