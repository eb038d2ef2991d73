/*
 * Answers the view's questions about one pane's reply area by reading the fleet and the drafts
 * afresh at each call; the pin is the only state it holds. Whatever depends on a pane asks pane()
 * first, so a pin redirects all of it together. Nothing here watches the fleet or the drafts, so
 * refresh() has to be called after they change for bindings to read again. Layout is worked out by
 * ReplyArea, with this class converting to and from QML's maps.
 */
#include "app/conversation/ui/ReplyAreaModel.hpp"

#include "app/conversation/ReplyArea.hpp"
#include "app/conversation/TerminalToggle.hpp"
#include "app/fleet/ui/QtText.hpp"

namespace tolvan {

ReplyAreaModel::ReplyAreaModel(WindowContext& owner, QObject* parent)
    : QObject(parent), owner_(owner) {}

void ReplyAreaModel::refresh() {
    emit changed();
}

void ReplyAreaModel::pin(const AgentRef& ref) {
    pinned_ = ref;
    emit changed();
}

// A pin wins over the selection and is never cleared here; without one the answer follows the
// selection at each call.
std::optional<AgentRef> ReplyAreaModel::pane() const {
    return pinned_ ? pinned_ : owner_.fleet().selectedAgent();
}

bool ReplyAreaModel::selected() const {
    std::optional<AgentRef> ref = pane();
    // Two empty optionals compare equal, so without the test of `ref` first, no selection at all
    // would count as selected.
    return ref && ref == owner_.fleet().selectedAgent();
}

QString ReplyAreaModel::note() const {
    std::optional<AgentRef> ref = pane();
    if (!ref)
        return {};
    const Fleet& fleet = owner_.fleet();
    std::optional<std::string> error;
    if (auto found = fleet.prompts.messageErrors().find(*ref);
        found != fleet.prompts.messageErrors().end())
        error = found->second;
    std::optional<std::string> line =
        ReplyArea::note(error, fleet.lastAnswer(), *ref, fleet.entry(*ref));
    return line ? QtText::text(*line) : QString();
}

bool ReplyAreaModel::canSend() const {
    std::optional<AgentRef> ref = pane();
    if (!ref)
        return false;
    std::optional<Draft> draft = owner_.drafts().get(*ref);
    return draft && !draft->isEmpty();
}

double ReplyAreaModel::stripsMaxHeight(double available, double composerHeight) const {
    return ReplyArea::stripsMaxHeight(available, composerHeight);
}

QVariantMap ReplyAreaModel::fit(double room, const QVariantMap& parts, bool standIn) const {
    // A key missing from `parts` reads as 0, so a misspelt name gives a part no height instead of
    // an error.
    ReplyArea::Parts heights;
    heights.queued = parts.value("queued").toDouble();
    heights.strips = parts.value("strips").toDouble();
    heights.stripsCap = parts.value("stripsCap").toDouble();
    heights.stripMinimum = parts.value("stripMinimum").toDouble();
    heights.composer = parts.value("composer").toDouble();
    heights.composerRow = parts.value("composerRow").toDouble();
    heights.note = parts.value("note").toDouble();
    heights.status = parts.value("status").toDouble();
    heights.composerCompact = parts.value("composerCompact").toDouble();
    heights.standIn = parts.value("standIn").toDouble();
    heights.standInChoices = parts.value("standInChoices").toDouble();
    const ReplyArea::Fit fit = ReplyArea::fit(room, heights, standIn);
    const char* strips = fit.strips == ReplyArea::Fit::Strips::whole      ? "whole"
                         : fit.strips == ReplyArea::Fit::Strips::scrolled ? "scrolled"
                                                                          : "standIn";
    return {{"queued", fit.queued},
            {"note", fit.note},
            {"status", fit.status},
            {"composerRow", fit.composerRow},
            {"strips", QString::fromLatin1(strips)},
            {"stripsHeight", fit.stripsHeight},
            {"composerCompact", fit.composerCompact}};
}

bool ReplyAreaModel::interrupt(const QString& activity) {
    std::optional<AgentRef> ref = pane();
    // False leaves the key to the caller; true says that the interrupt was asked for, not that the
    // turn has ended.
    if (!ref || activity.isEmpty())
        return false;
    owner_.fleet().interrupt(*ref);
    return true;
}

QVariantMap ReplyAreaModel::terminalToggle(bool terminalShown) const {
    TerminalToggle face = TerminalToggle::of(terminalShown);
    return {{"symbol", QtText::text(face.symbol)}, {"label", QtText::text(face.label)}};
}

} // namespace tolvan

#include "moc_ReplyAreaModel.cpp"
