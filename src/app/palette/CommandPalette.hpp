#pragma once
// The command palette's rules without Qt: the query and the highlighted row, the visible entries
// (the fleet's catalogue filtered by the query, at most 40), the keys, what choosing an entry
// does, and the two loads (plugin actions, agent kinds) started each time the list is shown.
//
// Threads: the main thread only, like the fleet. The loads answer through the fleet's main
// queue; a load that answers after the list went away (or was shown again) is dropped.

#include "app/fleet/Fleet.hpp"
#include "app/palette/PaletteItem.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvan {

class CommandPalette {
public:
    /// The most entries shown at once, with or without a query.
    static constexpr std::size_t visibleCap = 40;

    /// One palette over the fleet; every presentation of the sheet makes a new one.
    explicit CommandPalette(Fleet& fleet);
    ~CommandPalette();
    CommandPalette(const CommandPalette&) = delete;
    CommandPalette& operator=(const CommandPalette&) = delete;

    /// The catalogue's entries whose title, a space and subtitle (lower-cased) contain the
    /// query (lower-cased, spaces and tabs trimmed), in catalogue order; the first 40 of them.
    static std::vector<PaletteItem> filter(std::vector<PaletteItem> catalogue,
                                           const std::string& query);

    const std::string& query() const { return query_; }
    /// Stores the search text; any change moves the highlight back to the first row.
    void setQuery(std::string query);
    /// The highlighted row; nothing clamps it when the entries change under it.
    std::int64_t selection() const { return selection_; }

    /// Rebuilds the visible entries from the fleet (a draw of the list) and returns them; the
    /// keys act on the entries of the last draw.
    const std::vector<PaletteItem>& refresh();
    const std::vector<PaletteItem>& visible() const { return visible_; }

    /// Down and Up: one row, stopping at either end; always handled.
    bool down();
    bool up();
    /// Return: chooses the highlighted row of the last draw.
    void submit() { runSelected(visible_); }
    /// A click on a row: highlights it, then chooses it.
    void click(std::int64_t row);
    /// Chooses the entry at the selection: nothing out of range; a command entry opens its form
    /// (the palette stays); any other entry closes the palette, then runs.
    void runSelected(const std::vector<PaletteItem>& entries);
    /// Escape: back from a command form to the list, else closes the palette; handled.
    bool escape();

    /// The list is shown: starts loading the plugin actions and the agent kinds (dropping any
    /// load still out).
    void listShown();
    /// The list went away: its loads still out are dropped.
    void listHidden();
    const std::vector<PluginActionEntry>& pluginActions() const { return pluginActions_; }
    const std::vector<std::string>& agentKinds() const { return agentKinds_; }
    /// Told after a load stored its result (the list should be drawn again).
    std::function<void()> loaded;

private:
    Fleet& fleet_;
    std::string query_;
    std::int64_t selection_ = 0;
    std::vector<PaletteItem> visible_;
    std::vector<PluginActionEntry> pluginActions_;
    std::vector<std::string> agentKinds_;
    /// Replaced whenever the loads out are to be dropped; each load holds the one it started
    /// under weakly.
    std::shared_ptr<bool> loads_ = std::make_shared<bool>(true);
};

} // namespace tolvan
