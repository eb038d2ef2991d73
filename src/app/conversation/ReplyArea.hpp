#pragma once
// The reply area under a pane's conversation: how high its answer strips may grow before they
// scroll, what gives way in a room too short for the whole area, and which note stands under the
// composer. Which entries get strips and the composer's
// placeholder are the composer's (ReplyStripRules.hpp, ComposerRules.hpp).

#include "app/fleet/FleetTypes.hpp"

#include <optional>
#include <string>

namespace tolvan::ReplyArea {

/// The most the strips may take before they scroll: what the view offers less the composer and
/// 48 for the rest of the area, never under 60.
double stripsMaxHeight(double available, double composerHeight);

/// The heights of a reply area's parts as laid out in full, each with the gap above it (0: the
/// part is not there). `strips` is the strips' natural height, `stripsCap` the most they take
/// before they scroll (stripsMaxHeight, with the same gaps; a host with no rows to keep room for
/// gives the strips' own height), `stripMinimum` the least the strips are worth showing at: the
/// first strip whole, its header down to its row of choices. `composerRow` is the part of
/// `composer` that is its row of buttons below the editor in a narrow box (0 when they stand
/// beside it), `composerCompact` what its compact form takes off the rest (0: it has none).
/// `standIn` is the stand-in's height at its tallest, its question's line and its choices in
/// every line they need, and `standInChoices` its choices alone in those lines, each with the
/// gap between the stand-in and the composer (0: the part is not there).
struct Parts {
    double queued = 0;
    double strips = 0;
    double stripsCap = 0;
    double stripMinimum = 0;
    double composer = 0;
    double composerRow = 0;
    double note = 0;
    double status = 0;
    double composerCompact = 0;
    double standIn = 0;
    double standInChoices = 0;
};

/// What a reply area shows in the `room` its host has for it, composer included. Where
/// everything fits (the strips scrolled once past their cap), everything shows. Otherwise parts
/// give way in turn until the rest fits: the queued messages' rows, then the note and the status
/// line, then the composer's row of buttons below the editor (Return still sends); then the
/// strips take what is left and scroll. Where that is less than the first strip whole, they
/// give way to `standIn` (a one-line question with its choices the host draws, `stripsHeight`
/// being its room) when the host has one, else they scroll in what is left. Where the stand-in
/// then has less room than its choices take whole, or than its question's line with them while
/// the composer's compact form gives it that, the composer takes its compact form (an editor of
/// one line that still takes the keys) and the stand-in what that leaves, its choices' lines
/// the last to go. The composer's editor itself never gives way.
struct Fit {
    enum class Strips { whole, scrolled, standIn };
    bool queued = true;
    bool note = true;
    bool status = true;
    bool composerRow = true;
    Strips strips = Strips::whole;
    /// The strips' height with their gaps (their natural one when whole), or the stand-in's room.
    double stripsHeight = 0;
    /// The composer in its compact form.
    bool composerCompact = false;
    bool operator==(const Fit&) const = default;
};
Fit fit(double room, const Parts& parts, bool standIn);

/// The line under the composer: the pane's send problem, else the last answer's note when it
/// belongs to this pane and answered the item the current entry shows; nothing without a current
/// entry's match.
std::optional<std::string> note(const std::optional<std::string>& messageError,
                                const std::optional<AnswerNote>& lastAnswer, const AgentRef& pane,
                                const std::optional<AttentionEntry>& current);

} // namespace tolvan::ReplyArea
