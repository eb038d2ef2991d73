#pragma once
// Which pane the user last looked at in each space and each tab of every machine, kept across
// launches so that reopening a space or a tab returns to it. Each of the two maps is written
// whole to the remembered values whenever it changes.
//
// Threads: main thread only, like the fleet that owns it.

#include "app/fleet/FleetDefaults.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tolvan {

struct AgentRef;

class PaneMemory {
public:
    /// Loads both maps; a stored map holding anything but pane ids starts empty.
    explicit PaneMemory(std::shared_ptr<FleetDefaults> defaults);

    /// The pane remembered for the machine's space.
    std::optional<std::string> last(const std::string& machine, const std::string& space) const;
    /// The pane remembered for the machine's tab.
    std::optional<std::string> lastInTab(const std::string& machine, const std::string& tab) const;
    /// Remembers the pane for its space and, when a tab is given, for its tab; a map that
    /// already says so is not written again.
    void remember(const AgentRef& ref, const std::string& space,
                  const std::optional<std::string>& tab);

    /// The machine's name and a space or tab id, apart by the unit separator: machine and pane
    /// ids may hold any other character, so "a|b" and "c" never meet "a" and "b|c".
    static std::string key(const std::string& machine, const std::string& id);

private:
    std::shared_ptr<FleetDefaults> defaults_;
    std::map<std::string, std::string> last_;
    std::map<std::string, std::string> lastInTab_;
};

} // namespace tolvan
