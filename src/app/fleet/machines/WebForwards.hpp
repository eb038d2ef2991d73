#pragma once
// The port forwarders a web link of another machine goes through, for features that may not reach
// ssh/ themselves: a forwarder over the system ssh for a chain of hops, and the forwarder of a
// machine's own SSH client when its opener is one.

#include "app/ssh/BridgeTarget.hpp"

#include <memory>
#include <string>
#include <vector>

namespace tolvan {

class MachineState;

/// A forwarder that also says which hops it goes over, so a changed hop list is seen.
class HopsForwarder : public PortForwarder {
public:
    virtual const std::vector<std::string>& hops() const = 0;
};

/// Forwards through the system ssh over `hops` (the first reached from here); `ssh` replaces the
/// ssh program when not empty. Nothing when the hops cannot be used (none, or one that reads as
/// an option).
std::shared_ptr<HopsForwarder> systemSSHForwarder(std::vector<std::string> hops,
                                                  const std::string& ssh = "");
/// The machine's own SSH client when it forwards ports; else nothing.
std::shared_ptr<PortForwarder> openerForwarder(const MachineState& machine);

} // namespace tolvan
