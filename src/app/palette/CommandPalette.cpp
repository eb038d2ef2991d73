/*
 * Keeps the palette's query, selected row and visible rows, and carries out the chosen item.
 * listShown() asks for plugin actions and agent kinds, which arrive by callback; `loaded` is then
 * called, and the next refresh() joins them with the fleet's items and filters the lot. Moving and
 * clicking use the rows of the last refresh(), so a new query takes effect only after one.
 */
#include "app/palette/CommandPalette.hpp"

#include "app/agents/AgentsController.hpp"
#include "app/palette/PaletteController.hpp"

#include "platform/Text.hpp"

#include <algorithm>

namespace tolvan {

CommandPalette::CommandPalette(Fleet& fleet) : fleet_(fleet) {}

CommandPalette::~CommandPalette() = default;

// Title and subtitle are searched as one line, so "tab work" finds "New Tab" with the subtitle
// "Work". Catalogue order is kept, and the cap counts matches, not items looked at.
std::vector<PaletteItem> CommandPalette::filter(std::vector<PaletteItem> catalogue,
                                                const std::string& query) {
    std::string needle = text::lowercased(query);
    // Only spaces and tabs: a line break typed or pasted into the field stays part of the query.
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t first = 0, last = needle.size();
    while (first < last && blank(needle[first]))
        ++first;
    while (last > first && blank(needle[last - 1]))
        --last;
    needle = needle.substr(first, last - first);
    std::vector<PaletteItem> kept;
    for (PaletteItem& item : catalogue) {
        if (kept.size() == visibleCap)
            break;
        if (needle.empty() ||
            text::lowercased(item.title + " " + item.subtitle).find(needle) != std::string::npos)
            kept.push_back(std::move(item));
    }
    return kept;
}

void CommandPalette::setQuery(std::string query) {
    if (query == query_)
        return;
    query_ = std::move(query);
    selection_ = 0;
}

const std::vector<PaletteItem>& CommandPalette::refresh() {
    visible_ = filter(PaletteController(fleet_).paletteItems(pluginActions_, agentKinds_), query_);
    return visible_;
}

bool CommandPalette::down() {
    std::int64_t count = static_cast<std::int64_t>(visible_.size());
    // Signed arithmetic keeps an empty list at row 0, and a selection past the end of a shortened
    // list comes back to its last row: 7 with three rows becomes 2.
    selection_ = std::min(selection_ + 1, std::max<std::int64_t>(count - 1, 0));
    return true;
}

bool CommandPalette::up() {
    selection_ = std::max<std::int64_t>(selection_ - 1, 0);
    return true;
}

void CommandPalette::click(std::int64_t row) {
    selection_ = row;
    runSelected(visible_);
}

void CommandPalette::runSelected(const std::vector<PaletteItem>& entries) {
    if (selection_ < 0 || selection_ >= static_cast<std::int64_t>(entries.size()))
        return;
    // A copy: closing the palette may drop the list the entry came from.
    PaletteItem item = entries[static_cast<std::size_t>(selection_)];
    if (item.panexCommand) {
        PaletteController(fleet_).setPaletteCommand(
            std::make_shared<PanexCommandSession>(*item.panexCommand));
        return;
    }
    // Closed before the action runs, so that closing cannot undo a palette the action opens
    // itself.
    fleet_.setPaletteOpen(false);
    if (item.run)
        item.run();
}

bool CommandPalette::escape() {
    if (PaletteController::paletteCommand(fleet_))
        PaletteController(fleet_).setPaletteCommand(nullptr);
    else
        fleet_.setPaletteOpen(false);
    return true;
}

void CommandPalette::listShown() {
    loads_ = std::make_shared<bool>(true);
    // The weak token expires once loads_ is replaced or this object is gone, so a late answer
    // returns before touching `this`.
    std::weak_ptr<bool> token = loads_;
    PaletteController(fleet_).loadPluginActions(
        [this, token](std::vector<PluginActionEntry> actions) {
            if (!token.lock())
                return;
            pluginActions_ = std::move(actions);
            if (loaded)
                loaded();
        });
    AgentsController(fleet_).loadAgentKinds([this, token](std::vector<std::string> kinds) {
        if (!token.lock())
            return;
        agentKinds_ = std::move(kinds);
        if (loaded)
            loaded();
    });
}

// Replacing the token drops answers still on their way; the lists already loaded stay.
void CommandPalette::listHidden() {
    loads_ = std::make_shared<bool>(true);
}

} // namespace tolvan
