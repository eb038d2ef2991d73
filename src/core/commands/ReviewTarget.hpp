#pragma once
// What review feedback is sent to. Commands that deliver feedback carry the target they expect,
// so the daemon can refuse them when the pane's agent session has changed since the feedback was
// written. It sits here, beside the command model that carries it, because the review area is
// built on top of the commands and the daemon.

#include "agentkit/JSON.hpp"

#include <string>

namespace tolvan {

struct ReviewTarget {
    std::string pane;
    std::string sessionID;
    std::string agent;

    /// An object with "pane", "sessionID" and "agent".
    JSON encode() const;
    /// Throws JSONError when a member is missing, null or not a text.
    static ReviewTarget decode(const JSON& json);

    bool operator==(const ReviewTarget&) const = default;
};

} // namespace tolvan
