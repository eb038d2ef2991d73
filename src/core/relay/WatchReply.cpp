/*
 * Converts a relay reply to and from a JSON object with one member per part. Two small templates
 * handle parts that have their own plain encode and decode; strings, lists and the glance take
 * separate paths. The parts are independent: nothing here checks which are set together. Review
 * pages are also measured through this encode, so what it writes affects how much fits on a page.
 */
#include "core/relay/WatchReply.hpp"

#include "agentkit/JSONCoding.hpp"

namespace tolvan {

namespace watch_reply {

// Serves types whose encode needs no arguments, which is why the glance, with its date form, is
// written separately. An absent value adds no member rather than a null one.
template <typename T>
void put(JSON::Object& object, std::string_view key, const std::optional<T>& value) {
    if (value)
        object.insert_or_assign(std::string(key), value->encode());
}

// T appears only in the return type, so callers must name it. An absent member gives nullopt,
// while an exception from decode passes through and fails the whole reply.
template <typename T, typename F>
std::optional<T> get(const JSON::Object& object, std::string_view key, F&& decode) {
    if (const JSON* member = coding::optional(object, key))
        return decode(*member);
    return std::nullopt;
}

} // namespace watch_reply

JSON WatchReply::encode() const {
    JSON::Object object;
    watch_reply::put(object, "fleet", fleet);
    watch_reply::put(object, "pane", pane);
    coding::put(object, "outcome", outcome);
    coding::put(object, "error", error);
    coding::put(object, "transcript", transcript);
    if (hits)
        object.insert_or_assign("hits", coding::encodeList(*hits));
    if (glance)
        object.insert_or_assign("glance", glance->encode(FleetDateForm::iso8601));
    // A present but empty list is still written, so it stays distinct from an absent one.
    if (kinds) {
        JSON::Array list;
        for (const auto& kind : *kinds)
            list.push_back(kind);
        object.insert_or_assign("kinds", JSON(std::move(list)));
    }
    watch_reply::put(object, "recentOutput", recentOutput);
    coding::put(object, "repairHandoff", repairHandoff);
    watch_reply::put(object, "answerOutcome", answerOutcome);
    coding::put(object, "preparation", preparation);
    watch_reply::put(object, "reviewSnapshot", reviewSnapshot);
    watch_reply::put(object, "reviewPage", reviewPage);
    watch_reply::put(object, "prSummary", prSummary);
    watch_reply::put(object, "commandReply", commandReply);
    watch_reply::put(object, "artifactChunk", artifactChunk);
    return object;
}

WatchReply WatchReply::decode(const JSON& json) {
    using watch_reply::get;
    const auto& object = coding::object(json, "relay reply");
    WatchReply out;
    out.fleet = get<WatchFleet>(object, "fleet", WatchFleet::decode);
    out.pane = get<WatchPane>(object, "pane", WatchPane::decode);
    out.outcome = coding::optionalString(object, "outcome");
    out.error = coding::optionalString(object, "error");
    out.transcript = coding::optionalString(object, "transcript");
    if (const auto* hits = coding::optionalArray(object, "hits"))
        out.hits = coding::list<WatchHit>(*hits, WatchHit::decode);
    // The lambda supplies the date form, which must stay the same as the one encode uses for the
    // dates to read back.
    out.glance = get<FleetGlance>(object, "glance", [](const JSON& value) {
        return FleetGlance::decode(value, FleetDateForm::iso8601);
    });
    if (const auto* kinds = coding::optionalArray(object, "kinds")) {
        // Created before the loop so that an empty array reads back as an empty list instead of an
        // absent one.
        out.kinds.emplace();
        for (const JSON& kind : *kinds)
            out.kinds->push_back(coding::string(kind, "kinds"));
    }
    out.recentOutput = get<TerminalRecentOutputSnapshot>(object, "recentOutput",
                                                         TerminalRecentOutputSnapshot::decode);
    out.repairHandoff = coding::optionalString(object, "repairHandoff");
    out.answerOutcome = get<AnswerOutcome>(object, "answerOutcome", AnswerOutcome::decode);
    out.preparation = coding::optionalString(object, "preparation");
    out.reviewSnapshot = get<WatchRepositoryReviewSnapshot>(object, "reviewSnapshot",
                                                            WatchRepositoryReviewSnapshot::decode);
    out.reviewPage =
        get<WatchRepositoryReviewPage>(object, "reviewPage", WatchRepositoryReviewPage::decode);
    out.prSummary =
        get<WatchRepositoryPRSummary>(object, "prSummary", WatchRepositoryPRSummary::decode);
    out.commandReply = get<CommandReply>(object, "commandReply", CommandReply::decode);
    out.artifactChunk =
        get<WatchArtifactChunk>(object, "artifactChunk", WatchArtifactChunk::decode);
    return out;
}

} // namespace tolvan
