/*
 * Remembers recent pane moves in a queue, oldest first. A move enters unanswered when its command
 * is sent, and its final reply either completes it or drops it. Lookups consult moves in both
 * states.
 */
#include "app/fleet/commands/PaneMoveTrail.hpp"

#include "core/overview/Relocation.hpp"

#include <algorithm>

namespace tolvan {

void PaneMoveTrail::sent(const std::string& command, const std::string& machine,
                         const std::string& pane) {
    moves_.push_back({command, machine, pane, std::nullopt, false});
    while (moves_.size() > kept)
        moves_.pop_front();
}

void PaneMoveTrail::answered(const CommandReply& reply) {
    auto move = std::find_if(moves_.begin(), moves_.end(),
                             [&](const Move& m) { return m.command == reply.id; });
    // A reply that matches no remembered move, such as one already pushed out by newer moves,
    // changes nothing.
    if (move == moves_.end() || !reply.isFinal())
        return;
    if (reply.status == CommandReply::Status::failed) {
        moves_.erase(move);
        return;
    }
    // Accepted without an outcome yet (queued): the move may still happen, so it stays on its
    // way.
    if (reply.status != CommandReply::Status::done)
        return;
    move->answered = true;
    if (reply.result)
        move->to = PaneMoveOutcome::read(*reply.result).paneID;
}

bool PaneMoveTrail::carried(const std::string& machine, const std::string& from,
                            const std::string& to) const {
    return std::any_of(moves_.begin(), moves_.end(), [&](const Move& m) {
        // An unanswered move fits whatever target is asked about. One answered without a result
        // keeps an empty target, which equals no identifier, so it fits none.
        return m.machine == machine && m.from == from && (m.answered ? m.to == to : true);
    });
}

} // namespace tolvan
