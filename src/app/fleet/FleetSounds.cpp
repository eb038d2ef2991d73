/*
 * Reduces fleet events to at most one sound each. The named, snapshot and answer entry points turn
 * their input into a single cue and pass it to the one overload that checks the settings and
 * reaches the player, so that gate exists in one place. No earlier snapshot is remembered here:
 * the caller supplies both the old and the new one. Settings are read on each call, so a change
 * counts from the next cue.
 */
#include "app/fleet/FleetSounds.hpp"

#include "app/fleet/Fleet.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tolvan {

namespace {

/// The cue's rank when one snapshot gives several: error over attention over ready.
int rank(InteractionCue cue) {
    // Cues outside these three rank 0, so they never displace one of them in playActivity.
    switch (cue.value) {
    case InteractionCue::error:
        return 3;
    case InteractionCue::attention:
        return 2;
    case InteractionCue::ready:
        return 1;
    default:
        return 0;
    }
}

bool isWorking(const panex::AgentStatus& status) {
    return status.kind == panex::AgentStatus::Case::working;
}

bool isDoneOrIdle(const panex::AgentStatus& status) {
    return status.kind == panex::AgentStatus::Case::done ||
           status.kind == panex::AgentStatus::Case::idle;
}

} // namespace

void FleetSounds::play(InteractionCue cue) {
    // Anything but the boolean true, or a finite number above 0, means silence.
    const TolvanConfig& config = fleet_.config();
    if (config["sounds.enabled"] != JSON(true))
        return;
    std::optional<double> volume = config["sounds.volume"].asDouble();
    // NaN fails every comparison, so `<= 0` alone would let it through to the player.
    if (!volume || !std::isfinite(*volume) || *volume <= 0)
        return;
    InteractionSounds& sink = player ? *player : InteractionSounds::shared();
    sink.play(cue, true, *volume);
    // Reached only after both settings checks, so a listener is not told of a muted cue.
    if (output)
        output(cue.rawValue());
}

void FleetSounds::stopUnlessOn() {
    const TolvanConfig& config = fleet_.config();
    const std::optional<double> volume = config["sounds.volume"].asDouble();
    if (config["sounds.enabled"] == JSON(true) && volume && *volume != 0)
        return;
    (player ? *player : InteractionSounds::shared()).stop();
}

void FleetSounds::play(std::string_view cue) {
    if (std::optional<InteractionCue> known = InteractionCue::fromRawValue(cue))
        play(*known);
}

void FleetSounds::playActivity(const std::optional<MachineSnapshot>& previous,
                               const MachineSnapshot& next) {
    if (fleet_.config()["sounds.activity"] != JSON(true) || !previous)
        return;
    // An item is new when its fingerprint was not queued before, so a reordered queue makes no
    // sound.
    std::unordered_set<std::string> before;
    before.reserve(previous->queue.size());
    for (const AttentionItem& item : previous->queue)
        before.insert(item.fingerprint.description());
    // The kind of each pane's first arrived item, and the previous agents by pane: one table
    // each, so a snapshot's cues cost what it holds, not its square.
    std::unordered_map<std::string_view, AttentionKind> arrived;
    // The string_view keys here and in `old` borrow pane ids from the two snapshots, so the loops
    // must go by reference and neither table may outlive the call.
    for (const AttentionItem& item : next.queue)
        if (!before.contains(item.fingerprint.description()))
            arrived.try_emplace(item.card.paneID, item.kind);
    std::unordered_map<std::string_view, const PanexAgent*> old;
    old.reserve(previous->agents.size());
    for (const PanexAgent& agent : previous->agents)
        old.try_emplace(agent.paneID, &agent);
    std::optional<InteractionCue> loudest;
    for (const PanexAgent& agent : next.agents) {
        if (!agent.isAgent())
            continue;
        auto was = old.find(agent.paneID);
        if (was == old.end())
            continue;
        // Both ends are needed: an agent going from done to idle has not just finished.
        bool completed = isWorking(was->second->status) && isDoneOrIdle(agent.status);
        std::optional<AttentionKind> kind;
        if (auto found = arrived.find(agent.paneID); found != arrived.end())
            kind = found->second;
        std::optional<InteractionCue> cue = InteractionCue::activity(completed, kind);
        // With cues ranked 1, 2 and 1, `loudest` takes the first, then the second, and keeps it;
        // on a tie the earlier agent's cue stays.
        if (cue && (!loudest || rank(*cue) > rank(*loudest)))
            loudest = cue;
    }
    if (loudest)
        play(*loudest);
}

void FleetSounds::play(const AnswerOutcome& outcome) {
    const AnswerOutcome* shown = &outcome;
    // A duplicate sounds like the outcome it repeats; duplicates of duplicates are unwrapped too.
    for (int depth = 0; depth < 16; ++depth) {
        // An outcome still wrapped after 16 steps remains a Duplicate, matches none of the kinds
        // below and plays nothing.
        const auto* duplicate = std::get_if<AnswerOutcome::Duplicate>(&shown->value);
        if (!duplicate)
            break;
        shown = &duplicate->first.get();
    }
    if (std::holds_alternative<AnswerOutcome::Stale>(shown->value) ||
        std::holds_alternative<AnswerOutcome::Failed>(shown->value) ||
        std::holds_alternative<AnswerOutcome::NotFound>(shown->value))
        play(InteractionCue::error);
}

} // namespace tolvan
