// Live replies: what a watched working agent is writing, read from its screen about once a
// second while no terminal stream runs for it, and pushed with its conversation when it changes.

#include "core/daemon/TolvanDaemon.hpp"

#include "core/plugins/AgentInputPlugin.hpp"
#include "core/plugins/AgentPromptText.hpp"
#include "core/terminal/LiveReply.hpp"
#include "panexkit/generated/PanexAPI.hpp"
#include "platform/Text.hpp"

#include <algorithm>
#include <chrono>
#include <set>
#include <string_view>
#include <thread>

namespace tolvan {

void TolvanDaemon::watchLiveReplies() {
    SharedList<PanexAgent> agents;
    {
        std::lock_guard guard(lock_);
        // Without a conversation followed there is no live reply to read: the walk of every
        // row each second would find panes for nobody.
        if (std::all_of(watches_.begin(), watches_.end(),
                        [](const auto& entry) { return entry.second->count() == 0; }))
            return;
        if (current_)
            agents = current_->agents;
    }
    // The working panes in one pass over the rows: asked pane by pane, every second, a client
    // following thousands of panes cost a walk of every row for each.
    std::set<std::string_view> working;
    for (const PanexAgent& agent : std::as_const(agents))
        if (agent.status == panex::AgentStatus::Case::working)
            working.insert(agent.paneID);
    // With no agent at work (a fleet at rest) the followed panes are not gathered: a set of
    // thousands made every second for nothing.
    if (working.empty())
        return;
    std::set<std::string> watched;
    std::set<std::string> missing;
    {
        std::lock_guard guard(lock_);
        watched = watchedConversations();
        for (const auto& [pane, since] : liveReplyMissing_)
            missing.insert(pane);
    }
    // A streamed pane whose reply went missing is read here too: the agent may draw nothing
    // more, and its reply is then dropped once the grace is over.
    for (const std::string& pane : watched)
        if (working.contains(pane) &&
            (!liveReplyStreams_->streaming(pane) || missing.contains(pane)))
            refreshLiveReply(pane);
}

namespace {

/// How long a live reply may be missing from the screen of an agent that still works, its
/// record not holding it, before it is taken as gone. A screen the agent draws in pieces is read
/// between them once the multiplexer's frames pause, and on a loaded machine the agent's next
/// piece can come later than that pause: such a reading shows the new top rows over the old
/// bottom ones and no reply, and the reply must not go for it (the conversation would show it
/// vanish and come back). The agent's next frame shows it again.
constexpr std::chrono::milliseconds liveReplyMissingGrace{1500};

const PanexAgent* firstAgent(const std::optional<MachineSnapshot>& snapshot,
                             const std::string& pane) {
    if (!snapshot)
        return nullptr;
    for (const PanexAgent& agent : snapshot->agents)
        if (agent.paneID == pane)
            return &agent;
    return nullptr;
}

} // namespace

void TolvanDaemon::refreshLiveReply(const std::string& pane) {
    std::optional<PanexAgent> agent;
    {
        std::lock_guard guard(lock_);
        bool watched = std::any_of(watches_.begin(), watches_.end(),
                                   [&](const auto& entry) { return entry.second->watches(pane); });
        if (!watched)
            return;
        if (current_)
            for (const PanexAgent& candidate : std::as_const(current_->agents))
                if (candidate.paneID == pane &&
                    candidate.status == panex::AgentStatus::Case::working) {
                    agent = candidate;
                    break;
                }
    }
    if (!agent)
        return;
    std::string screen;
    try {
        panex::PaneReadRequest request;
        request.params.paneId = pane;
        request.params.source = panex::ReadSource::fromText("recent_unwrapped");
        request.params.lines = 200;
        request.params.format = panex::ReadFormat::fromText("text");
        screen = engine_->panex().send(request, 10).read.text;
    } catch (const std::exception&) {
        return;
    }
    std::optional<AgentRecordReading> reading;
    try {
        reading = engine_->wholeRecordReading(*agent, true);
    } catch (const std::exception&) {
    }
    auto isRecorded = [&](std::string_view text) {
        return LiveReply::recorded(text,
                                   reading ? std::optional(reading->transcript) : std::nullopt);
    };
    std::optional<std::string> reply;
    std::optional<std::string> status;
    if (auto plugin = engine_->extensions().screenPlugins.plugin(agent->agent)) {
        reply = plugin->liveReply(screen);
        if (reply) {
            *reply = text::trimmed(*reply);
            if (reply->empty() || isRecorded(*reply))
                reply.reset();
        }
        status = plugin->liveStatus(screen);
    }
    // A reply the screen no longer shows, while the record does not hold it either, stays for
    // the grace: the reading may have fallen between two pieces of one screen.
    std::optional<std::string> missing;
    if (!reply) {
        std::lock_guard guard(lock_);
        if (auto had = liveReplies_.find(pane); had != liveReplies_.end())
            missing = had->second;
    }
    if (missing && isRecorded(*missing))
        missing.reset();
    bool changed = false;
    {
        std::lock_guard guard(lock_);
        const PanexAgent* now = firstAgent(current_, pane);
        // The screen belonged to another turn or session: keep nothing of it.
        if (now == nullptr || now->status != panex::AgentStatus::Case::working ||
            now->agent != agent->agent || now->sessionID != agent->sessionID)
            return;
        bool watched = std::any_of(watches_.begin(), watches_.end(),
                                   [&](const auto& entry) { return entry.second->watches(pane); });
        if (!watched)
            return;
        auto had = liveReplies_.find(pane);
        if (missing && had != liveReplies_.end() && had->second == *missing) {
            const auto at = std::chrono::steady_clock::now();
            const auto since = liveReplyMissing_.try_emplace(pane, at).first->second;
            if (at - since < liveReplyMissingGrace)
                reply = std::move(missing);
            else
                liveReplyMissing_.erase(pane);
        } else {
            liveReplyMissing_.erase(pane);
        }
        auto store = [&](std::map<std::string, std::string>& map,
                         const std::optional<std::string>& value) {
            auto found = map.find(pane);
            std::optional<std::string> before =
                found == map.end() ? std::nullopt : std::optional(found->second);
            if (before == value)
                return;
            changed = true;
            if (value)
                map[pane] = *value;
            else
                map.erase(pane);
        };
        store(liveReplies_, reply);
        store(liveStatuses_, status);
    }
    if (changed)
        conversationChanged(pane);
}

std::pair<std::optional<std::string>, std::optional<std::string>>
TolvanDaemon::liveReply(const std::string& pane) {
    std::lock_guard guard(lock_);
    auto reply = liveReplies_.find(pane);
    auto status = liveStatuses_.find(pane);
    return {reply == liveReplies_.end() ? std::nullopt : std::optional(reply->second),
            status == liveStatuses_.end() ? std::nullopt : std::optional(status->second)};
}

} // namespace tolvan
