/*
 * Turns a swap review into JSON and back, keeps one in the app's defaults, and words a status
 * reply for display. encode and decode mirror each other: an optional text that is unset leaves no
 * key, and a missing key reads back as unset. save and load share one defaults key, where null
 * stands for no review. decode is strict and throws, while load turns that failure into no review.
 * statusUpdate stands apart from storage and maps the reply's phase to a notice, a status text and
 * the confirmed flag.
 */
#include "app/agents/AgentSwapReview.hpp"

#include "app/fleet/FleetDefaults.hpp"

#include <vector>

namespace tolvan {

namespace agentswapreview {

std::string requiredString(const JSON& json, std::string_view key) {
    const SharedString* text = json.stringMember(key);
    // Absence is what counts as missing here; a member that holds an empty text is accepted.
    if (text == nullptr)
        throw JSONError("agent swap review: missing text " + std::string(key));
    return std::string(*text);
}

std::optional<std::string> optionalString(const JSON& json, std::string_view key) {
    if (const SharedString* text = json.stringMember(key))
        return std::string(*text);
    return std::nullopt;
}

} // namespace agentswapreview

JSON AgentSwapReview::encode() const {
    JSON::Object object{{"id", id},           {"machine", machine},
                        {"pane", pane},       {"source", source},
                        {"target", target},   {"preparation", preparation},
                        {"message", message}, {"confirmationSent", confirmationSent}};
    // Tests whether the text is set, not whether it has characters, so an empty record is written
    // and reads back as set.
    if (record)
        object.insert_or_assign("record", *record);
    if (context)
        object.insert_or_assign("context", *context);
    if (status)
        object.insert_or_assign("status", *status);
    if (recoveryAction)
        object.insert_or_assign("recoveryAction", *recoveryAction);
    return object;
}

AgentSwapReview AgentSwapReview::decode(const JSON& json) {
    using agentswapreview::optionalString;
    using agentswapreview::requiredString;
    if (!json.asObject())
        throw JSONError("agent swap review: not an object");
    AgentSwapReview review;
    review.id = requiredString(json, "id");
    review.machine = requiredString(json, "machine");
    review.pane = requiredString(json, "pane");
    review.source = requiredString(json, "source");
    review.target = requiredString(json, "target");
    review.preparation = requiredString(json, "preparation");
    review.record = optionalString(json, "record");
    review.context = optionalString(json, "context");
    review.message = requiredString(json, "message");
    review.status = optionalString(json, "status");
    review.recoveryAction = optionalString(json, "recoveryAction");
    std::optional<bool> sent = json.boolMember("confirmationSent");
    // Tests presence, not the value: a stored false passes, and a missing flag throws rather than
    // quietly reading as not sent.
    if (!sent)
        throw JSONError("agent swap review: missing confirmationSent");
    review.confirmationSent = *sent;
    return review;
}

std::optional<AgentSwapReview> AgentSwapReview::load(const FleetDefaults& defaults) {
    JSON stored = defaults.value(defaultsKey);
    if (stored.isNull())
        return std::nullopt;
    try {
        return decode(stored);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void AgentSwapReview::save(FleetDefaults& defaults, const std::optional<AgentSwapReview>& review) {
    // Without a review a null is written over the old value, which load takes as nothing
    // remembered.
    defaults.set(defaultsKey, review ? review->encode() : JSON());
}

AgentSwapStatusUpdate AgentSwapReview::statusUpdate(const std::optional<JSON>& result) {
    AgentSwapStatusUpdate update;
    // Stays in place when there is no result or it has no phase text, and so ends in the last
    // branch below.
    std::string phase = "unknown";
    if (result) {
        if (const SharedString* text = result->stringMember("phase"))
            phase = std::string(*text);
        if (const SharedString* action = result->stringMember("recoveryAction"))
            update.recoveryAction = std::string(*action);
    }
    std::string evidence;
    if (const JSON::Array* list = result ? result->arrayMember("evidence") : nullptr) {
        std::vector<std::string> lines;
        for (const JSON& item : *list)
            if (const SharedString* line = item.asString())
                lines.emplace_back(*line);
        std::size_t from = lines.size() > 3 ? lines.size() - 3 : 0;
        for (std::size_t i = from; i < lines.size(); ++i)
            evidence += (i == from ? "" : "\n") + lines[i];
    }
    // Starts as true so that an unrecognised phase also counts as past preparation; only prepared
    // and canceled reset it.
    update.confirmed = true;
    if (phase == "prepared") {
        update.notice = "Prepared. Source is still running; Swap or Cancel are still safe.";
        update.confirmed = false;
    } else if (phase == "confirmed") {
        update.notice = "Confirmed. Handoff was delivered; Tolvan will not replay it.";
    } else if (phase == "canceled") {
        update.notice = "Canceled before confirmation. Source was not interrupted.";
        update.confirmed = false;
    } else if (phase == "source_restored") {
        update.notice = "Target failed before handoff. Source was restored.";
    } else if (phase == "recovery_required") {
        update.notice = "Recovery required. Follow the recovery action; Tolvan will not replay "
                        "the handoff.";
    } else {
        update.notice = "Swap status: " + phase + ".";
    }
    update.status = evidence.empty() ? update.notice : update.notice + "\n\n" + evidence;
    return update;
}

} // namespace tolvan
