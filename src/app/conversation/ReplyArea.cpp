#include "app/conversation/ReplyArea.hpp"

#include <algorithm>

namespace tolvan {

double ReplyArea::stripsMaxHeight(double available, double composerHeight) {
    return std::max(60.0, available - composerHeight - 48);
}

ReplyArea::Fit ReplyArea::fit(double room, const Parts& parts, bool standIn) {
    Fit fit;
    const double strips = std::max(0.0, parts.strips);
    double shown = std::min(strips, std::max(0.0, parts.stripsCap));
    auto total = [&] {
        return (fit.queued ? parts.queued : 0) + shown + parts.composer -
               (fit.composerRow ? 0 : parts.composerRow) + (fit.note ? parts.note : 0) +
               (fit.status ? parts.status : 0);
    };
    auto settle = [&] {
        fit.stripsHeight = shown;
        fit.strips = shown < strips ? Fit::Strips::scrolled : Fit::Strips::whole;
        // Scrolled to less than a header and its choices, a strip answers nothing at a glance.
        if (standIn && strips > 0 && shown < std::min(strips, parts.stripMinimum))
            fit.strips = Fit::Strips::standIn;
        return fit;
    };
    if (total() <= room)
        return settle();
    fit.queued = false;
    if (total() <= room)
        return settle();
    fit.note = fit.status = false;
    if (total() <= room)
        return settle();
    fit.composerRow = false;
    if (total() <= room)
        return settle();
    shown = std::max(0.0, room - (parts.composer - parts.composerRow));
    settle();
    // The stand-in is what the user answers from in so short a room: the composer's compact
    // form gives it the room for its choices whole, else for its question's line, before a
    // line of choices is cut; where it would bring neither, the composer stays whole.
    const double compact = std::max(0.0, parts.composerCompact);
    const double compactRoom = std::max(0.0, room - (parts.composer - parts.composerRow - compact));
    if (fit.strips == Fit::Strips::standIn && compact > 0 &&
        (shown < parts.standInChoices || (shown < parts.standIn && compactRoom >= parts.standIn))) {
        fit.composerCompact = true;
        fit.stripsHeight = compactRoom;
    }
    return fit;
}

std::optional<std::string> ReplyArea::note(const std::optional<std::string>& messageError,
                                           const std::optional<AnswerNote>& lastAnswer,
                                           const AgentRef& pane,
                                           const std::optional<AttentionEntry>& current) {
    if (messageError)
        return messageError;
    if (lastAnswer && current && lastAnswer->ref == pane &&
        lastAnswer->fingerprint == current->item.fingerprint)
        return lastAnswer->text;
    return std::nullopt;
}

} // namespace tolvan
