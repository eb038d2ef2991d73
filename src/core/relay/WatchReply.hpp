#pragma once
// The answer to one relay request: seventeen optional parts, each one payload.

#include "agentkit/JSON.hpp"
#include "core/attention/AnswerRecords.hpp"
#include "core/commands/Command.hpp"
#include "core/notifications/FleetGlance.hpp"
#include "core/relay/WatchArtifact.hpp"
#include "core/relay/WatchFleet.hpp"
#include "core/relay/WatchPane.hpp"
#include "core/relay/WatchRepositoryReview.hpp"
#include "core/terminal/TerminalRecentOutput.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tolvan {

struct WatchReply {
    std::optional<WatchFleet> fleet;
    std::optional<WatchPane> pane;
    std::optional<std::string> outcome;
    std::optional<std::string> error;
    std::optional<std::string> transcript;
    std::optional<std::vector<WatchHit>> hits;
    std::optional<FleetGlance> glance;
    std::optional<std::vector<std::string>> kinds;
    std::optional<TerminalRecentOutputSnapshot> recentOutput;
    std::optional<std::string> repairHandoff;
    std::optional<AnswerOutcome> answerOutcome;
    std::optional<std::string> preparation;
    std::optional<WatchRepositoryReviewSnapshot> reviewSnapshot;
    std::optional<WatchRepositoryReviewPage> reviewPage;
    std::optional<WatchRepositoryPRSummary> prSummary;
    std::optional<CommandReply> commandReply;
    std::optional<WatchArtifactChunk> artifactChunk;

    bool operator==(const WatchReply&) const = default;

    /// Every part left out when absent; the glance's dates as ISO 8601 text.
    JSON encode() const;
    /// Every part optional; throws JSONError when a present part does not read.
    static WatchReply decode(const JSON& json);
};

} // namespace tolvan
