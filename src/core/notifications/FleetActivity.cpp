/*
 * Condenses the agents and the attention queue of all machines into one small state and writes it
 * as JSON or as a push body. FleetActivityState::build does the counting and has Waiting::make
 * shape the single entry shown on top; encode and decode then carry the state, and
 * FleetActivityPush::body wraps it with the event's own fields. Dates have two written forms, and
 * the JSON does not record which was used, so reader and writer must agree on the FleetDateForm
 * they pass.
 */
#include "core/notifications/FleetActivity.hpp"

#include "agentkit/JSONCoding.hpp"
#include "core/attention/AttentionRecords.hpp"
#include "platform/Text.hpp"

#include <cmath>

namespace tolvan {

namespace fleet_activity {

// Seconds between 1970-01-01 and 2001-01-01, the epoch of the platform coder's dates.
constexpr double referenceEpoch = 978307200.0;

// There is no default case, so a compiler can warn when a new kind lacks a label; the return after
// the switch covers values outside the enumeration.
std::string_view kindLabel(AttentionKind kind) {
    switch (kind) {
    case AttentionKind::question:
        return "Question";
    case AttentionKind::plan:
        return "Plan ready";
    case AttentionKind::permission:
        return "Permission";
    case AttentionKind::blocked:
        return "Blocked";
    case AttentionKind::asking:
        return "Asking";
    case AttentionKind::finished:
        return "Idle";
    case AttentionKind::error:
        return "Stopped";
    }
    return "";
}

// Lets decode accept a state written without this count. A member that is present still goes
// through coding::integer.
std::int64_t countOr0(const JSON::Object& object, std::string_view key) {
    if (const JSON* member = coding::optional(object, key))
        return coding::integer(*member, key);
    return 0;
}

} // namespace fleet_activity

JSON encodeFleetDate(Date date, FleetDateForm form) {
    if (form == FleetDateForm::iso8601)
        return isoDateText(date);
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch());
    // One minute past the start of 2001 becomes 60.0, and earlier dates become negative.
    return static_cast<double>(ns.count()) / 1e9 - fleet_activity::referenceEpoch;
}

Date decodeFleetDate(const JSON& value, FleetDateForm form, std::string_view key) {
    if (form == FleetDateForm::iso8601)
        return coding::date(value, key);
    double seconds = coding::number(value, key) + fleet_activity::referenceEpoch;
    // Beyond about 292 years either side a nanosecond clock overflows.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e9)
        throw JSONError("date out of range in \"" + std::string(key) + "\"");
    // A double near 1.7e9 has steps of about 0.24 microseconds, so a date that went through this
    // form can come back slightly different. Do not compare such dates for exact equality.
    return Date(std::chrono::duration_cast<Date::duration>(
        std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(seconds * 1e9)))));
}

// Converts each side to floating point before subtracting, so far-apart dates cannot overflow the
// clock's integer ticks. The result is negative when the first date is the later one.
double secondsBetween(Date earlier, Date later) {
    using Seconds = std::chrono::duration<double>;
    return std::chrono::duration_cast<Seconds>(later.time_since_epoch()).count() -
           std::chrono::duration_cast<Seconds>(earlier.time_since_epoch()).count();
}

// An age exactly equal to the limit is not stale, and neither is an observation dated in the
// future as long as the limit is not negative.
bool FleetSourceState::isStale(Date now, double after) const {
    return secondsBetween(observedAt, now) > after;
}

JSON FleetSourceState::encode(FleetDateForm form) const {
    return JSON::object({{"machine", machine},
                         {"observedAt", encodeFleetDate(observedAt, form)},
                         {"connected", connected},
                         {"confirmedWaiting", confirmedWaiting}});
}

FleetSourceState FleetSourceState::decode(const JSON& json, FleetDateForm form) {
    const auto& object = coding::object(json, "fleet source");
    return {coding::requiredString(object, "machine"),
            decodeFleetDate(coding::required(object, "observedAt"), form, "observedAt"),
            coding::requiredBool(object, "connected"),
            coding::requiredInt(object, "confirmedWaiting")};
}

JSON FleetActivityState::Choice::encode() const {
    return JSON::object({{"label", label}, {"guarded", guarded}});
}

FleetActivityState::Choice FleetActivityState::Choice::decode(const JSON& json) {
    const auto& object = coding::object(json, "choice");
    return {coding::requiredString(object, "label"), coding::requiredBool(object, "guarded")};
}

// Builds the displayed form of one queue entry, whose item must not be null. The text is the
// question if there is one, else the last message, else what was asked, else empty.
FleetActivityState::Waiting FleetActivityState::Waiting::make(
    const FleetQueueEntry& entry, const std::function<std::string(const AttentionItem&)>& cardName,
    const std::set<std::string>& guarded, const std::vector<std::string>& quickReplies, Date now) {
    const AttentionItem& item = *entry.item;
    std::string text;
    if (auto question = item.questionText())
        text = *question;
    else if (item.card.lastMessage)
        text = *item.card.lastMessage;
    else if (item.card.asked)
        text = *item.card.asked;
    bool shortened = false;
    if (text::graphemeCount(text) > maxText) {
        // Cutting to maxText - 1 leaves room for the ellipsis, so the result is maxText graphemes
        // long. Counting graphemes rather than bytes keeps accented letters and joined emoji
        // whole. The local variable does not hide the namespace here, because lookup before "::"
        // ignores variables.
        text = text::graphemePrefix(text, maxText - 1) + "\u2026";
        shortened = true;
    }
    Waiting out;
    // A shortened text gets no choices at all, so no answer is offered for a question that is
    // shown only in part.
    if (!shortened) {
        std::vector<std::string> replies =
            item.kind == AttentionKind::finished ? item.followUps(quickReplies) : item.choices;
        // Guarded labels are matched without regard to case: "Delete" in the set also marks a
        // reply "delete". The reply itself keeps its spelling.
        std::set<std::string> lowerGuarded;
        for (const auto& label : guarded)
            lowerGuarded.insert(text::lowercased(label));
        for (std::size_t i = 0; i < replies.size() && i < maxChoices; ++i)
            out.choices.push_back(
                {replies[i], lowerGuarded.contains(text::lowercased(replies[i]))});
    }
    out.card = cardName(item);
    out.machine = entry.machine;
    out.pane = item.card.paneID;
    out.agent = item.card.title;
    out.space = item.card.space;
    out.kind = std::string(fleet_activity::kindLabel(item.kind));
    out.text = std::move(text);
    // An item with no waiting time appears to start waiting at the moment of the build.
    out.since = item.waitingSince.value_or(now);
    out.confirmed = entry.confirmed;
    return out;
}

JSON FleetActivityState::Waiting::encode(FleetDateForm form) const {
    return JSON::object({{"card", card},
                         {"machine", machine},
                         {"pane", pane},
                         {"agent", agent},
                         {"space", space},
                         {"kind", kind},
                         {"text", text},
                         {"choices", coding::encodeList(choices)},
                         {"since", encodeFleetDate(since, form)},
                         {"confirmed", confirmed}});
}

FleetActivityState::Waiting FleetActivityState::Waiting::decode(const JSON& json,
                                                                FleetDateForm form) {
    const auto& object = coding::object(json, "waiting item");
    Waiting out;
    out.card = coding::requiredString(object, "card");
    out.machine = coding::requiredString(object, "machine");
    out.pane = coding::requiredString(object, "pane");
    out.agent = coding::requiredString(object, "agent");
    out.space = coding::requiredString(object, "space");
    out.kind = coding::requiredString(object, "kind");
    out.text = coding::requiredString(object, "text");
    out.choices = coding::list<Choice>(coding::requiredArray(object, "choices"), Choice::decode);
    out.since = decodeFleetDate(coding::required(object, "since"), form, "since");
    // An item without this member is read as confirmed, whereas the members above are required.
    out.confirmed = coding::optionalBool(object, "confirmed").value_or(true);
    return out;
}

// Counts the queue first and the agents second, because the idle count needs the keys collected
// from the queue. For a queue of one finished, one unconfirmed open and one confirmed open entry,
// open is 2, waiting 1 and unconfirmedWaiting 1, and the confirmed entry becomes top although it
// comes last.
FleetActivityState FleetActivityState::build(
    const std::vector<FleetAgentEntry>& agents, const std::vector<FleetQueueEntry>& queue,
    const std::function<std::string(const AttentionItem&)>& cardName,
    const std::set<std::string>& guarded, const std::vector<std::string>& quickReplies,
    const std::vector<FleetSourceState>& sources, const std::optional<WatchTheme>& theme,
    Date now) {
    FleetActivityState state;
    const FleetQueueEntry* firstConfirmedOpen = nullptr;
    const FleetQueueEntry* firstOpen = nullptr;
    const FleetQueueEntry* firstFinished = nullptr;
    std::set<std::string> keys;
    std::int64_t open = 0;
    for (const auto& entry : queue) {
        // Finished entries never count as waiting; the first one is kept as a last resort for top.
        if (entry.item->kind == AttentionKind::finished) {
            if (!firstFinished)
                firstFinished = &entry;
            continue;
        }
        ++open;
        if (!firstOpen)
            firstOpen = &entry;
        if (entry.confirmed) {
            ++state.waiting;
            // Must be joined exactly as in the agent loop below, or an agent would be counted both
            // as waiting and as idle. Waiting counts entries, so two confirmed entries for one
            // pane add 2 but leave a single key.
            keys.insert(entry.machine + "/" + entry.item->card.paneID);
            if (!firstConfirmedOpen)
                firstConfirmedOpen = &entry;
        }
    }
    state.unconfirmedWaiting = open - state.waiting;
    using Case = panex::AgentStatus::Case;
    for (const auto& agent : agents) {
        // Working agents are counted even if they have a queue entry. Agents in a state other than
        // working, done or idle add to neither count.
        if (agent.status.kind == Case::working)
            ++state.working;
        else if ((agent.status.kind == Case::done || agent.status.kind == Case::idle) &&
                 !keys.contains(agent.machine + "/" + agent.pane))
            ++state.idle;
    }
    // The pointers refer to elements of queue, which is not changed here, so they stay valid until
    // Waiting::make has copied what it needs.
    const FleetQueueEntry* top =
        firstConfirmedOpen ? firstConfirmedOpen : (firstOpen ? firstOpen : firstFinished);
    if (top)
        state.top = Waiting::make(*top, cardName, guarded, quickReplies, now);
    state.theme = theme;
    state.sources = sources;
    return state;
}

// Looks at the counts alone. A finished queue entry can still fill top while all four are zero, so
// quiet does not mean that top is empty.
bool FleetActivityState::isQuiet() const {
    return working == 0 && waiting == 0 && unconfirmedWaiting == 0 && idle == 0;
}

JSON FleetActivityState::encode(FleetDateForm form) const {
    JSON::Object object;
    object.insert_or_assign("working", working);
    object.insert_or_assign("waiting", waiting);
    object.insert_or_assign("unconfirmedWaiting", unconfirmedWaiting);
    object.insert_or_assign("idle", idle);
    // An absent theme or top is left out rather than written as null, while sources is written
    // even when empty.
    if (theme)
        object.insert_or_assign("theme", theme->encode());
    if (top)
        object.insert_or_assign("top", top->encode(form));
    JSON::Array list;
    for (const auto& source : sources)
        list.push_back(source.encode(form));
    object.insert_or_assign("sources", JSON(std::move(list)));
    return object;
}

// Only working and waiting are required at this level; the other members may be missing and then
// keep a zero or empty value. A top or source that is present must be complete by its own rules.
FleetActivityState FleetActivityState::decode(const JSON& json, FleetDateForm form) {
    const auto& object = coding::object(json, "fleet activity state");
    FleetActivityState out;
    out.working = coding::requiredInt(object, "working");
    out.waiting = coding::requiredInt(object, "waiting");
    out.unconfirmedWaiting = fleet_activity::countOr0(object, "unconfirmedWaiting");
    out.idle = fleet_activity::countOr0(object, "idle");
    if (const JSON* theme = coding::optional(object, "theme"))
        out.theme = WatchTheme::decode(*theme);
    if (const JSON* top = coding::optional(object, "top"))
        out.top = Waiting::decode(*top, form);
    if (const auto* list = coding::optionalArray(object, "sources"))
        for (const JSON& source : *list)
            out.sources.push_back(FleetSourceState::decode(source, form));
    return out;
}

std::string_view FleetActivityPush::eventText(Event event) {
    switch (event) {
    case Event::start:
        return "start";
    case Event::update:
        return "update";
    case Event::end:
        return "end";
    }
    return "";
}

// Reads the names back through eventText, so each spelling exists in one place. Matching is exact,
// including case. A new event has to be added to this list as well as to the switch.
std::optional<FleetActivityPush::Event> FleetActivityPush::event(std::string_view text) {
    for (Event e : {Event::start, Event::update, Event::end})
        if (eventText(e) == text)
            return e;
    return std::nullopt;
}

namespace fleet_activity {

std::int64_t unixSeconds(Date date) {
    // Whole seconds, the fraction dropped (toward the past for times before 1970 too).
    return std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count();
}

} // namespace fleet_activity

// Dates inside content-state count seconds from 2001, while the timestamp, stale-date and
// dismissal-date beside it count whole seconds from 1970. Mixing the two would shift a date by
// about 31 years.
std::string FleetActivityPush::body(const FleetActivityState& state, Event event, Date now,
                                    double staleAfter, const std::optional<Alert>& alert) {
    JSON content = state.encode(FleetDateForm::referenceSeconds);
    if (!content.writable())
        throw JSONError("the fleet activity state cannot be written");
    JSON::Object aps;
    aps.insert_or_assign("content-state", std::move(content));
    aps.insert_or_assign("timestamp", fleet_activity::unixSeconds(now));
    aps.insert_or_assign("event", std::string(eventText(event)));
    // An ending activity carries a dismissal date five minutes ahead instead of a stale date, so
    // staleAfter is neither used nor checked for it.
    if (event == Event::end) {
        aps.insert_or_assign("dismissal-date",
                             fleet_activity::unixSeconds(now + std::chrono::seconds(300)));
    } else {
        // Must come before the cast, since converting NaN or infinity to an integer duration is
        // undefined. With now at 1000 and staleAfter 90.5, the stale date is 1090.
        if (!std::isfinite(staleAfter))
            throw JSONError("the stale interval is not finite");
        auto stale =
            std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(staleAfter));
        aps.insert_or_assign("stale-date", fleet_activity::unixSeconds(now + stale));
    }
    // A start carries the attributes and is given an alert in any case, built from the summary if
    // the caller passed none. Updates and ends carry an alert only on request.
    if (event == Event::start) {
        aps.insert_or_assign("attributes-type", std::string(attributesType));
        aps.insert_or_assign("attributes", JSON(JSON::Object{}));
        Alert shown = alert ? *alert : Alert{"Tolvan", summary(state)};
        aps.insert_or_assign("alert", JSON::object({{"title", shown.title}, {"body", shown.body}}));
    } else if (alert) {
        aps.insert_or_assign("alert",
                             JSON::object({{"title", alert->title}, {"body", alert->body}}));
    }
    return JSON::object({{"aps", JSON(std::move(aps))}}).serialized();
}

std::string FleetActivityPush::summary(const FleetActivityState& state) {
    if (state.isQuiet())
        return "All quiet";
    std::vector<std::string> parts;
    // Zero counts are skipped, so waiting 1, idle 2 and working 3 give "1 needs you · 2 idle · 3
    // working".
    if (state.waiting > 0)
        parts.push_back(std::to_string(state.waiting) +
                        (state.waiting == 1 ? " needs you" : " need you"));
    if (state.unconfirmedWaiting > 0)
        parts.push_back(std::to_string(state.unconfirmedWaiting) + " unconfirmed");
    if (state.idle > 0)
        parts.push_back(std::to_string(state.idle) + " idle");
    if (state.working > 0)
        parts.push_back(std::to_string(state.working) + " working");
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += " \u00b7 ";
        out += parts[i];
    }
    return out;
}

} // namespace tolvan
