#pragma once
// The button that switches a pane between its conversation and its live terminal: its symbol and
// its label for what the pane shows now.

#include <string>

namespace tolvan {

struct TerminalToggle {
    std::string symbol;
    /// Its tooltip and accessible name.
    std::string label;
    bool operator==(const TerminalToggle&) const = default;

    static TerminalToggle of(bool terminalShown);
};

} // namespace tolvan
