#pragma once
// The settings by which the attention engine builds a machine's queue. Only the value is here,
// kept with the configuration (which sits below the engine) so that it can build it from its
// file; its JSON form is defined with the other attention records (tolvan_attention).

#include "agentkit/JSON.hpp"
#include "core/config/QuestionMarkers.hpp"

#include <set>
#include <string>
#include <vector>

namespace tolvan {

struct QueueOptions {
    /// The exact text "oldest" sorts the queue oldest first; any other text newest first.
    std::string order = "recent";
    /// Whether finished turns enter the queue.
    bool includeFinished = true;
    /// A turn reported done without a completion counts as finished only once the record's last
    /// activity is at least this old.
    double finishedAfterSeconds = 60;
    /// Phrases that make a screen a question screen.
    std::vector<std::string> questionMarkers = defaultQuestionMarkers();
    /// Panes that never produce items.
    std::set<std::string> mutedPanes;
    /// Agent names (`PanexAgent::name`) that never produce items.
    std::set<std::string> mutedAgentNames;
    /// Whether an open question or plan in the record makes an asking item.
    bool askingFromRecords = true;
    /// Whether idle panes are checked for a question on the screen.
    bool checkIdleScreens = true;

    bool operator==(const QueueOptions&) const = default;

    /// The eight members; the sets as arrays in ascending order.
    JSON encode() const;
    /// Requires all eight members; throws JSONError otherwise or for a mistyped member.
    static QueueOptions decode(const JSON& json);
};

} // namespace tolvan
