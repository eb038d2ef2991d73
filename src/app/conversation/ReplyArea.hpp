#pragma once
// The reply area under a pane's conversation: how high its answer strips may grow before they
// scroll, and which note stands under the composer. Which entries get strips and the composer's
// placeholder are the composer's (ReplyStripRules.hpp, ComposerRules.hpp).

#include "app/fleet/FleetTypes.hpp"

#include <optional>
#include <string>

namespace tolvan::ReplyArea {

/// The most the strips may take before they scroll: what the view offers less the composer and
/// 48 for the rest of the area, never under 60.
double stripsMaxHeight(double available, double composerHeight);

/// The line under the composer: the pane's send problem, else the last answer's note when it
/// belongs to this pane and answered the item the current entry shows; nothing without a current
/// entry's match.
std::optional<std::string> note(const std::optional<std::string>& messageError,
                                const std::optional<AnswerNote>& lastAnswer, const AgentRef& pane,
                                const std::optional<AttentionEntry>& current);

} // namespace tolvan::ReplyArea
