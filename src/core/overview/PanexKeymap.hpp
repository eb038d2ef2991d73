#pragma once
// The multiplexer's effective key map, read leniently from its TOML configuration: the prefix
// keys and the bindings in matching order. A plain value; it performs nothing itself. The app
// matches key presses against it; the daemon accepts a shell command only when a binding names it.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/overview/KeyCombo.hpp"

namespace tolvan {

/// One [[keys.command]] table of the configuration.
struct PanexCommandKey {
    std::string key;  ///< the binding text as written, e.g. "prefix+ctrl+g"
    std::string type; ///< the table's type, "shell" when it names none
    std::string command;
    std::optional<std::string> description;

    bool operator==(const PanexCommandKey&) const = default;
};

struct PanexBinding {
    struct Action {
        std::string name;
        bool operator==(const Action&) const = default;
    };
    struct Indexed {
        std::string name;
        int number = 1; ///< 1 to 9
        bool operator==(const Indexed&) const = default;
    };
    using Target = std::variant<Action, Indexed, PanexCommandKey>;

    bool prefixed = false;
    KeyCombo combo;
    Target target;

    /// "prefix+" and the combination's description when prefixed, else the description.
    std::string label() const;

    bool operator==(const PanexBinding&) const = default;
};

struct PanexKeymap {
    /// The three tables read from a configuration text.
    struct Keys {
        std::map<std::string, std::vector<std::string>> values; ///< from [keys]
        std::map<std::string, std::string> indexed;             ///< from [keys.indexed]
        std::vector<PanexCommandKey> commands;                  ///< [[keys.command]] in file order
    };

    KeyCombo prefix;                ///< always prefixes.front()
    std::vector<KeyCombo> prefixes; ///< never empty
    std::vector<PanexBinding> bindings;

    /// The effective map of a configuration text; an absent or empty text gives the defaults.
    /// Never fails: whatever does not read is skipped.
    explicit PanexKeymap(const std::optional<std::string_view>& configText = std::nullopt);

    /// The default action table: action names and their default key texts, in binding order.
    static std::span<const std::pair<std::string_view, std::optional<std::string_view>>> defaults();
    /// Whether the action takes a number (a "1..9" key text expands into nine bindings).
    static bool isIndexedAction(std::string_view action);

    static Keys readKeys(std::string_view configText);
    /// One binding text to whether it follows the prefix and its combination; nothing when the
    /// text does not read.
    static std::optional<std::pair<bool, KeyCombo>> split(std::string_view text);
    /// The bindings one text gives an action: nine for an indexed range, one, or none.
    static std::vector<PanexBinding> expand(std::string_view text, std::string_view action);

    /// The first binding matching a candidate, earlier candidates first; nothing when none does.
    const PanexBinding* match(std::span<const KeyCombo> candidates, bool afterPrefix) const;
    bool isPrefix(std::span<const KeyCombo> candidates) const;

    /// The map for another machine: its prefixes and bindings, then this map's command bindings.
    PanexKeymap followingServer(std::string_view configText) const;

    bool operator==(const PanexKeymap&) const = default;
};

} // namespace tolvan
