/*
 * Turns a request into relay JSON and back, cuts a recording into a run of voice requests and
 * decides whether an answer still fits the current question. Two constant tables tie enum values
 * to their words: encode indexes them by enum value, while decode searches them by word. Both
 * tables therefore depend on the declaration order of the enums in the header. Encode and decode
 * name the same members, so a member added to one needs its counterpart in the other to survive a
 * round trip. Decoding reports bad input by throwing, and the table lookups by word return nothing
 * instead.
 */
#include "core/relay/WatchRequest.hpp"

#include "agentkit/JSONCoding.hpp"
#include "core/relay/RelayJSON.hpp"

#include <algorithm>

namespace tolvan {

namespace watch_request {

struct ActionEntry {
    WatchAction action;
    std::string_view word;
    std::string_view title;
};

// Rows stand in the order of WatchAction, because rawValue and title use the enum value as the row
// index: zoom is value 10 and so must be row 10. Inserting an action in the middle of the enum
// without moving the rows would give every later action the wrong word and title.
constexpr std::array<ActionEntry, 14> actions = {{
    {WatchAction::stop, "stop", "Stop"},
    {WatchAction::cycleMode, "cycleMode", "Next mode"},
    {WatchAction::slash, "slash", "Command"},
    {WatchAction::sendNow, "sendNow", "Send now"},
    {WatchAction::pin, "pin", "Pin"},
    {WatchAction::unpin, "unpin", "Unpin"},
    {WatchAction::muteNotifications, "muteNotifications", "Mute notifications"},
    {WatchAction::unmuteNotifications, "unmuteNotifications", "Unmute notifications"},
    {WatchAction::rename, "rename", "Rename"},
    {WatchAction::close, "close", "Close pane"},
    {WatchAction::zoom, "zoom", "Zoom"},
    {WatchAction::unzoom, "unzoom", "Unzoom"},
    {WatchAction::splitRight, "splitRight", "Split right"},
    {WatchAction::splitDown, "splitDown", "Split down"},
}};

// Same rule as for the actions: the position is the Kind's value, in both directions. The compiler
// rejects more words than kindCount but accepts fewer, leaving empty words at the end, so a new
// kind needs its enumerator, its word and a higher kindCount together.
constexpr std::array<std::string_view, WatchRequest::kindCount> kindWords = {
    "fleet",
    "pane",
    "artifactChunk",
    "send",
    "answer",
    "voice",
    "action",
    "search",
    "recentOutput",
    "repairRequest",
    "copyRepairRequest",
    "agentKinds",
    "startAgent",
    "swapAgent",
    "prepareAgentSwap",
    "confirmAgentSwap",
    "cancelAgentSwap",
    "agentSwapStatus",
    "watchOutput",
    "unwatchOutput",
    "repositoryReview",
    "repositoryReviewFile",
    "repositoryReviewPR",
    "submitReviewFeedback",
    "reviewFeedbackReceipt",
};

// Runs the decoder only when the member is found, so an absent member gives an empty optional
// while a malformed one still throws out of the decoder.
template <typename T, typename F>
std::optional<T> optionalValue(const JSON::Object& object, std::string_view key, F&& decode) {
    if (const JSON* member = coding::optional(object, key))
        return decode(*member);
    return std::nullopt;
}

} // namespace watch_request

const std::array<WatchAction, 14>& allWatchActions() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. Copying from the table keeps the list in the table's order.
    static const std::array<WatchAction, 14> all = [] {
        std::array<WatchAction, 14> out{};
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = watch_request::actions[i].action;
        return out;
    }();
    return all;
}

std::string_view rawValue(WatchAction action) {
    return watch_request::actions[static_cast<std::size_t>(action)].word;
}

std::string_view title(WatchAction action) {
    return watch_request::actions[static_cast<std::size_t>(action)].title;
}

std::optional<WatchAction> watchAction(std::string_view word) {
    for (const auto& entry : watch_request::actions)
        if (entry.word == word)
            return entry.action;
    return std::nullopt;
}

std::string_view WatchRequest::rawValue(Kind kind) {
    return watch_request::kindWords[static_cast<std::size_t>(kind)];
}

std::optional<WatchRequest::Kind> WatchRequest::kindFromRawValue(std::string_view word) {
    for (std::size_t i = 0; i < watch_request::kindWords.size(); ++i)
        if (watch_request::kindWords[i] == word)
            return static_cast<Kind>(i);
    return std::nullopt;
}

std::vector<WatchRequest> WatchRequest::voice(std::string_view recording, const std::string& clip,
                                              std::int64_t partBytes) {
    // The size is raised to at least 1 before the cast, so zero or a negative value neither
    // divides by zero nor wraps to a huge unsigned number.
    const std::size_t size = static_cast<std::size_t>(std::max<std::int64_t>(1, partBytes));
    const std::size_t n = recording.size();
    // Division rounded up: 10 bytes in parts of 4 give (10 + 3) / 4 = 3 parts of 4, 4 and 2 bytes,
    // while 8 bytes give exactly 2, with no empty part after them. An empty recording gives 0,
    // raised to 1, so a single empty part marked last is still sent.
    const std::size_t parts = std::max<std::size_t>(1, (n + size - 1) / size);
    std::vector<WatchRequest> out;
    out.reserve(parts);
    for (std::size_t i = 0; i < parts; ++i) {
        WatchRequest request;
        request.kind = Kind::voice;
        request.clip = clip;
        request.part = static_cast<std::int64_t>(i);
        request.last = i + 1 == parts;
        // Both ends are held to the recording's length, which shortens the final part. In the 10
        // byte example, part 2 starts at 8 and takes min(10, 12) - 8 = 2 bytes.
        std::size_t start = std::min(n, i * size);
        request.audio = std::string(recording.substr(start, std::min(n, start + size) - start));
        out.push_back(std::move(request));
    }
    return out;
}

std::optional<AnswerOutcome>
WatchRequest::answerRefusal(const std::optional<Fingerprint>& current) const {
    // Checked before the current item, so a request without a fingerprint fails even when there is
    // no current question.
    if (!fingerprint)
        return AnswerOutcome::failed("Refresh the question before answering.");
    // With no current question the comparison is skipped and the answer is stale, carrying an
    // empty fingerprint.
    if (current && *current == *fingerprint)
        return std::nullopt;
    return AnswerOutcome::stale(current);
}

JSON WatchRequest::encode() const {
    JSON::Object object;
    object.insert_or_assign("kind", std::string(rawValue(kind)));
    coding::put(object, "machine", machine);
    coding::put(object, "pane", pane);
    coding::put(object, "text", text);
    coding::put(object, "clip", clip);
    coding::put(object, "part", part);
    coding::put(object, "last", last);
    if (audio)
        object.insert_or_assign("audio", relay::bytes(*audio));
    // The namespace must be spelled out: inside this class, plain rawValue finds only the member
    // taking a Kind, which hides the free functions.
    if (action)
        object.insert_or_assign("action", std::string(tolvan::rawValue(*action)));
    coding::put(object, "terminal", terminal);
    if (devicePresence)
        object.insert_or_assign("devicePresence", devicePresence->encode());
    if (fingerprint)
        object.insert_or_assign("fingerprint", fingerprint->encode());
    if (selectionScope)
        object.insert_or_assign("selectionScope",
                                std::string(menuSelectionScopeText(*selectionScope)));
    coding::put(object, "answerText", answerText);
    if (reviewScope)
        object.insert_or_assign("reviewScope", std::string(tolvan::rawValue(*reviewScope)));
    coding::put(object, "reviewBase", reviewBase);
    coding::put(object, "reviewSnapshotID", reviewSnapshotID);
    coding::put(object, "reviewFileID", reviewFileID);
    coding::put(object, "reviewOffset", reviewOffset);
    coding::put(object, "reviewChunkOffset", reviewChunkOffset);
    if (feedbackDraft)
        object.insert_or_assign("feedbackDraft", *feedbackDraft);
    if (artifact)
        object.insert_or_assign("artifact", artifact->encode());
    return object;
}

WatchRequest WatchRequest::decode(const JSON& json) {
    using watch_request::optionalValue;
    // The kind is settled first, so an unknown one throws before other members are looked at.
    // Members are not matched against the kind: whatever is present is decoded, and keys not named
    // here are ignored.
    const auto& object = coding::object(json, "relay request");
    WatchRequest out;
    auto kindValue = kindFromRawValue(coding::requiredString(object, "kind"));
    if (!kindValue)
        throw JSONError("unknown request kind in \"kind\"");
    out.kind = *kindValue;
    out.machine = coding::optionalString(object, "machine");
    out.pane = coding::optionalString(object, "pane");
    out.text = coding::optionalString(object, "text");
    out.clip = coding::optionalString(object, "clip");
    out.part = coding::optionalInt(object, "part");
    out.last = coding::optionalBool(object, "last");
    out.audio = relay::optionalBytes(object, "audio");
    // An unknown word throws rather than leaving the action empty, so it can't be mistaken for a
    // request that named no action.
    out.action = optionalValue<WatchAction>(object, "action", [](const JSON& value) {
        auto action = watchAction(coding::string(value, "action"));
        if (!action)
            throw JSONError("unknown action in \"action\"");
        return *action;
    });
    out.terminal = coding::optionalBool(object, "terminal");
    out.devicePresence =
        optionalValue<DevicePresence>(object, "devicePresence", DevicePresence::decode);
    out.fingerprint = optionalValue<Fingerprint>(object, "fingerprint", Fingerprint::decode);
    out.selectionScope =
        optionalValue<MenuSelectionScope>(object, "selectionScope", decodeMenuSelectionScope);
    out.answerText = coding::optionalBool(object, "answerText");
    out.reviewScope =
        optionalValue<WatchRepositoryReviewScope>(object, "reviewScope", [](const JSON& value) {
            return decodeWatchRepositoryReviewScope(value, "reviewScope");
        });
    out.reviewBase = coding::optionalString(object, "reviewBase");
    out.reviewSnapshotID = coding::optionalString(object, "reviewSnapshotID");
    out.reviewFileID = coding::optionalString(object, "reviewFileID");
    out.reviewOffset = coding::optionalInt(object, "reviewOffset");
    out.reviewChunkOffset = coding::optionalInt(object, "reviewChunkOffset");
    // Only checked to be an object, then copied whole. Its inner members are not examined here, so
    // encode writes them back as they arrived.
    out.feedbackDraft = optionalValue<JSON>(object, "feedbackDraft", [](const JSON& value) {
        coding::object(value, "feedbackDraft");
        return value;
    });
    out.artifact =
        optionalValue<WatchArtifactRequest>(object, "artifact", WatchArtifactRequest::decode);
    return out;
}

} // namespace tolvan
