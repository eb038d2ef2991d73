#include "core/daemon/SnapshotEncoder.hpp"

#include "platform/Random.hpp"

#include <unordered_set>

namespace tolvan {

SnapshotEncoder::SnapshotEncoder()
    : agentsStandIn_("\x01agents-" + randomUUID()), queueStandIn_("\x01queue-" + randomUUID()),
      agentsMark_(JSON(agentsStandIn_).serialized()), queueMark_(JSON(queueStandIn_).serialized()) {
}

template <typename Value>
const std::string& SnapshotEncoder::textOf(std::unordered_map<std::string, Kept<Value>>& cache,
                                           const std::string& key,
                                           const std::shared_ptr<const Value>& value) {
    auto [at, made] = cache.try_emplace(key);
    Kept<Value>& kept = at->second;
    if (made || (kept.value != value && !(*kept.value == *value))) {
        kept.text = value->encode().serialized();
        ++encodedLast_;
    }
    kept.value = value;
    kept.seen = generation_;
    return kept.text;
}

std::string SnapshotEncoder::eventLine(const MachineSnapshot& snapshot) {
    ++generation_;
    encodedLast_ = 0;
    // The rest of the snapshot, the two lists standing in as marks.
    MachineSnapshot rest;
    rest.machine = snapshot.machine;
    rest.takenAt = snapshot.takenAt;
    rest.workspaces = snapshot.workspaces;
    rest.tabs = snapshot.tabs;
    rest.layouts = snapshot.layouts;
    rest.statusLines = snapshot.statusLines;
    rest.watches = snapshot.watches;
    rest.panexDownSince = snapshot.panexDownSince;
    JSON encoded = rest.encode();
    JSON::Object* object = encoded.asObject();
    object->insert_or_assign("agents", JSON(agentsStandIn_));
    object->insert_or_assign("queue", JSON(queueStandIn_));
    const std::string skeleton =
        JSON(JSON::Object{{"event", "snapshot"}, {"snapshot", std::move(encoded)}}).serialized();

    std::string agents = "[";
    for (std::size_t i = 0; i < snapshot.agents.size(); ++i) {
        const PanexAgent& agent = snapshot.agents[i];
        if (agents.size() > 1)
            agents += ',';
        // Two agents of one pane (never in a consistent snapshot) are each encoded as they are.
        auto kept = agents_.find(agent.paneID);
        if (kept != agents_.end() && kept->second.seen == generation_) {
            agents += agent.encode().serialized();
            ++encodedLast_;
        } else {
            agents += textOf(agents_, agent.paneID, snapshot.agents.shared(i));
        }
    }
    agents += ']';
    std::string queue = "[";
    for (std::size_t i = 0; i < snapshot.queue.size(); ++i) {
        const AttentionItem& item = snapshot.queue[i];
        if (queue.size() > 1)
            queue += ',';
        const std::string key = item.fingerprint.description();
        auto kept = items_.find(key);
        if (kept != items_.end() && kept->second.seen == generation_) {
            queue += item.encode().serialized();
            ++encodedLast_;
        } else {
            queue += textOf(items_, key, snapshot.queue.shared(i));
        }
    }
    queue += ']';
    // What the snapshot no longer holds is not kept.
    std::erase_if(agents_, [&](const auto& kept) { return kept.second.seen != generation_; });
    std::erase_if(items_, [&](const auto& kept) { return kept.second.seen != generation_; });

    std::string line;
    line.reserve(skeleton.size() + agents.size() + queue.size());
    const std::size_t agentsAt = skeleton.find(agentsMark_);
    const std::size_t queueAt = skeleton.find(queueMark_);
    // The keys are written sorted: "agents" comes before "queue".
    line.append(skeleton, 0, agentsAt);
    line += agents;
    line.append(skeleton, agentsAt + agentsMark_.size(), queueAt - agentsAt - agentsMark_.size());
    line += queue;
    line.append(skeleton, queueAt + queueMark_.size());
    return line;
}

} // namespace tolvan
