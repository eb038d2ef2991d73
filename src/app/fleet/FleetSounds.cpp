// The fleet's gate in front of the sound player: the user's sound settings, read at the moment of
// playing; the one cue a new machine snapshot deserves; and the cue of an answer's outcome.

#include "app/fleet/Fleet.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace tolvan {

namespace FleetSounds {

/// The cue's rank when one snapshot gives several: error over attention over ready.
int rank(InteractionCue cue) {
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

} // namespace FleetSounds

void Fleet::playSound(InteractionCue cue) {
    // Anything but the boolean true, or a finite number above 0, means silence.
    if (config_["sounds.enabled"] != JSON(true))
        return;
    std::optional<double> volume = config_["sounds.volume"].asDouble();
    if (!volume || !std::isfinite(*volume) || *volume <= 0)
        return;
    InteractionSounds& player = sounds ? *sounds : InteractionSounds::shared();
    player.play(cue, true, *volume);
    if (soundOutput)
        soundOutput(cue.rawValue());
}

void Fleet::playActivitySound(const std::optional<MachineSnapshot>& previous,
                              const MachineSnapshot& next) {
    if (config_["sounds.activity"] != JSON(true) || !previous)
        return;
    std::set<std::string> before;
    for (const AttentionItem& item : previous->queue)
        before.insert(item.fingerprint.description());
    std::vector<const AttentionItem*> arrived;
    for (const AttentionItem& item : next.queue)
        if (!before.contains(item.fingerprint.description()))
            arrived.push_back(&item);
    std::optional<InteractionCue> loudest;
    for (const PanexAgent& agent : next.agents) {
        if (!agent.isAgent())
            continue;
        auto old = std::find_if(previous->agents.begin(), previous->agents.end(),
                                [&](const PanexAgent& a) { return a.paneID == agent.paneID; });
        if (old == previous->agents.end())
            continue;
        bool completed =
            FleetSounds::isWorking(old->status) && FleetSounds::isDoneOrIdle(agent.status);
        std::optional<AttentionKind> kind;
        for (const AttentionItem* item : arrived)
            if (item->card.paneID == agent.paneID) {
                kind = item->kind;
                break;
            }
        std::optional<InteractionCue> cue = InteractionCue::activity(completed, kind);
        if (cue && (!loudest || FleetSounds::rank(*cue) > FleetSounds::rank(*loudest)))
            loudest = cue;
    }
    if (loudest)
        playSound(*loudest);
}

void Fleet::playSound(const AnswerOutcome& outcome) {
    const AnswerOutcome* shown = &outcome;
    // A duplicate sounds like the outcome it repeats; duplicates of duplicates are unwrapped too.
    for (int depth = 0; depth < 16; ++depth) {
        const auto* duplicate = std::get_if<AnswerOutcome::Duplicate>(&shown->value);
        if (!duplicate)
            break;
        shown = &duplicate->first.get();
    }
    if (std::holds_alternative<AnswerOutcome::Stale>(shown->value) ||
        std::holds_alternative<AnswerOutcome::Failed>(shown->value) ||
        std::holds_alternative<AnswerOutcome::NotFound>(shown->value))
        playSound(InteractionCue::error);
}

} // namespace tolvan
