#pragma once
// One entry of the command palette, and one action a multiplexer plugin offers on a machine (the
// palette lists those too).

#include "app/palette/PanexCommandSession.hpp"
#include "core/panex/AgentKind.hpp"

#include <functional>
#include <optional>
#include <string>

namespace tolvan {

/// An action of a multiplexer plugin on one machine.
struct PluginActionEntry {
    std::string machine;
    /// The plugin's identifier; empty when the multiplexer gave none.
    std::string plugin;
    std::string action;
    std::string title;
    bool operator==(const PluginActionEntry&) const = default;
};

/// One entry of the palette. An entry with `panexCommand` is never run: choosing it opens that
/// command's form instead.
struct PaletteItem {
    /// The entry's identity; not unique across the list.
    std::string id;
    std::string title;
    /// The second line, searched like the title.
    std::string subtitle;
    std::string symbol;
    /// When set, the kind's icon stands in for `symbol`.
    std::optional<AgentKind> agentKind;
    std::optional<PanexCommandRequest> panexCommand;
    /// What choosing the entry does, on the main thread; empty on command entries.
    std::function<void()> run;
};

/// The symbol an agent of the kind is drawn with: "sparkle" for Claude Code,
/// "chevron.left.forwardslash.chevron.right" for Codex, "bolt.fill" for Grok, "atom" for agy,
/// "terminal" for every other kind.
std::string agentKindSymbol(AgentKind kind);

/// The symbol an entry is drawn with: its agent kind's when it has one, else its own.
inline std::string iconSymbol(const PaletteItem& item) {
    return item.agentKind ? agentKindSymbol(*item.agentKind) : item.symbol;
}

} // namespace tolvan
