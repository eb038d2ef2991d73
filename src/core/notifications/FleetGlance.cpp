/*
 * Turns the agent and queue lists into a small stored summary, compares two summaries, and moves
 * them to and from JSON. The build step takes its counts from FleetActivityState::build and makes
 * a capped queue from the same entries with the same time and reply rules, so the two halves
 * agree. The JSON pair works in either date form, while the text pair fixes the form to reference
 * seconds, and bytes written by one must be read by the other. Of the two comparisons, showsSame
 * leaves dates out and newest looks at nothing but `at`.
 */
#include "core/notifications/FleetGlance.hpp"

#include "agentkit/JSONCoding.hpp"
#include "core/attention/AttentionRecords.hpp"

namespace tolvan {

FleetGlance FleetGlance::empty() {
    // The platform's distant past (year 1) lies beyond the nanosecond clock's range, so the empty
    // glance is made at 1700-01-01T00:00:00Z: as stale at any present time, and written and read
    // back in both date forms.
    return {{}, {}, {}, Date(std::chrono::seconds(-8520336000LL))};
}

FleetGlance FleetGlance::build(const std::vector<FleetAgentEntry>& agents,
                               const std::vector<FleetQueueEntry>& queue,
                               const std::function<std::string(const AttentionItem&)>& cardName,
                               const std::set<std::string>& guarded,
                               const std::vector<std::string>& quickReplies,
                               const std::vector<FleetSourceState>& sources,
                               const std::optional<WatchTheme>& theme, Date at) {
    FleetGlance glance;
    glance.state = FleetActivityState::build(agents, queue, cardName, guarded, quickReplies,
                                             sources, theme, at);
    // Two passes instead of a sort keep queue order inside each group: finished A, open B,
    // finished C, open D becomes B, D, A, C. The pointers refer into `queue`, and each entry's
    // `item` must be non-null because it is dereferenced here.
    std::vector<const FleetQueueEntry*> ordered;
    for (const auto& entry : queue)
        if (entry.item->kind != AttentionKind::finished)
            ordered.push_back(&entry);
    for (const auto& entry : queue)
        if (entry.item->kind == AttentionKind::finished)
            ordered.push_back(&entry);
    // The cap comes after the ordering, so five open and three finished entries keep all five open
    // ones and only the first finished one.
    for (std::size_t i = 0; i < ordered.size() && i < maxQueue; ++i)
        glance.queue.push_back(
            FleetActivityState::Waiting::make(*ordered[i], cardName, guarded, quickReplies, at));
    glance.sources = sources;
    glance.at = at;
    return glance;
}

// Leaves out `at`, `sources`, `since` and the pane details, so two glances made minutes apart over
// an unchanged queue count as the same, where operator== would tell them apart.
bool FleetGlance::showsSame(const std::optional<FleetGlance>& other) const {
    if (!other)
        return false;
    if (state.theme != other->state.theme)
        return false;
    const auto& a = state;
    const auto& b = other->state;
    if (a.working != b.working || a.waiting != b.waiting ||
        a.unconfirmedWaiting != b.unconfirmedWaiting || a.idle != b.idle)
        return false;
    if (queue.size() != other->queue.size())
        return false;
    for (std::size_t i = 0; i < queue.size(); ++i) {
        const auto& x = queue[i];
        const auto& y = other->queue[i];
        if (x.card != y.card || x.kind != y.kind || x.text != y.text ||
            x.confirmed != y.confirmed || x.choices.size() != y.choices.size())
            return false;
        for (std::size_t c = 0; c < x.choices.size(); ++c)
            if (x.choices[c].label != y.choices[c].label)
                return false;
    }
    return true;
}

std::optional<FleetGlance> FleetGlance::newest(const std::optional<FleetGlance>& first,
                                               const std::optional<FleetGlance>& second) {
    if (!first)
        return second;
    if (!second)
        return first;
    return second->at > first->at ? second : first;
}

bool FleetGlance::isStale(Date now) const {
    // Exactly 900 seconds is still fresh, and an `at` later than `now` gives a negative age, so it
    // is not stale either. The age of the empty glance is over three centuries, more than signed
    // 64-bit nanoseconds hold, so plain subtraction of the dates would not do here.
    return secondsBetween(at, now) > staleAfter;
}

JSON FleetGlance::encode(FleetDateForm form) const {
    JSON::Array items;
    for (const auto& item : queue)
        items.push_back(item.encode(form));
    JSON::Array list;
    for (const auto& source : sources)
        list.push_back(source.encode(form));
    return JSON::object({{"state", state.encode(form)},
                         {"queue", JSON(std::move(items))},
                         {"sources", JSON(std::move(list))},
                         {"at", encodeFleetDate(at, form)}});
}

FleetGlance FleetGlance::decode(const JSON& json, FleetDateForm form) {
    const auto& object = coding::object(json, "fleet glance");
    FleetGlance out;
    // The form must be the one the writer used, since nothing in the JSON names it.
    out.state = FleetActivityState::decode(coding::required(object, "state"), form);
    for (const JSON& item : coding::requiredArray(object, "queue"))
        out.queue.push_back(FleetActivityState::Waiting::decode(item, form));
    if (const auto* list = coding::optionalArray(object, "sources"))
        for (const JSON& source : *list)
            out.sources.push_back(FleetSourceState::decode(source, form));
    out.at = decodeFleetDate(coding::required(object, "at"), form, "at");
    return out;
}

std::string FleetGlance::encoded() const {
    return encode(FleetDateForm::referenceSeconds).serialized();
}

std::optional<FleetGlance> FleetGlance::decode(std::string_view bytes) {
    auto json = JSON::parse(bytes, std::nothrow);
    if (!json)
        return std::nullopt;
    // Text that is not JSON was already turned away by the parse; this catches JSON of the wrong
    // shape. Only JSONError becomes an empty result, and other exceptions pass through to the
    // caller.
    try {
        return decode(*json, FleetDateForm::referenceSeconds);
    } catch (const JSONError&) {
        return std::nullopt;
    }
}

} // namespace tolvan
