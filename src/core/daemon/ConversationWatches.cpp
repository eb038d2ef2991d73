#include "core/daemon/ConversationWatches.hpp"

#include "agentkit/JSONWriter.hpp"

#include <algorithm>

namespace tolvan {

std::optional<ConversationHave> ConversationHave::decode(const JSON* value) {
    if (value == nullptr || !value->asObject())
        return std::nullopt;
    const auto* generation = value->stringMember("generation");
    const JSON* end = value->member("end");
    // A number beyond the 64-bit range names no position: treated as no have (a full push).
    std::optional<std::int64_t> whole = end ? end->asInt() : std::nullopt;
    if (generation == nullptr || !whole)
        return std::nullopt;
    return ConversationHave{*generation, *whole};
}

JSON ConversationPush::event() const {
    return JSON::Object{{"event", "conversation"},
                        {"kind", kind == Kind::full ? "full" : "append"},
                        {"pane", pane},
                        {"transcript", transcript.encode()}};
}

void ConversationPush::write(JSONWriter& out) const {
    out.objectWith(JSON::Object{{"event", "conversation"},
                                {"kind", kind == Kind::full ? "full" : "append"},
                                {"pane", pane}},
                   "transcript", [&](JSONWriter& w) { transcript.write(w); });
}

std::optional<ConversationPush> ConversationPush::decode(const JSON& event) {
    const auto* name = event.stringMember("event");
    const auto* pane = event.stringMember("pane");
    const auto* kind = event.stringMember("kind");
    const JSON* transcript = event.member("transcript");
    if (name == nullptr || *name != "conversation" || pane == nullptr || kind == nullptr ||
        transcript == nullptr)
        return std::nullopt;
    ConversationPush push;
    push.pane = *pane;
    if (*kind == "full")
        push.kind = Kind::full;
    else if (*kind == "append")
        push.kind = Kind::append;
    else
        return std::nullopt;
    try {
        push.transcript = Transcript::decode(*transcript);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return push;
}

ConversationWatches::Fingerprint ConversationWatches::Fingerprint::of(std::string_view text) {
    return {std::hash<std::string_view>{}(text), text.size()};
}

ConversationWatches::Fingerprint
ConversationWatches::Fingerprint::of(const TranscriptEntry& entry) {
    Fingerprint print;
    JSONWriter out([&](std::string_view piece) {
        // The pieces an equal entry is written in are the same: their hashes folded in order.
        print.hash = (print.hash ^ std::hash<std::string_view>{}(piece)) * 0x100000001b3ull;
        print.bytes += piece.size();
    });
    entry.write(out);
    out.flush();
    return print;
}

void ConversationWatches::watch(const std::string& pane, std::int64_t limit,
                                const std::optional<ConversationHave>& have) {
    Watch watch;
    watch.limit = std::max<std::int64_t>(limit, 1);
    if (have) {
        watch.generation = have->generation;
        watch.end = have->end;
    }
    std::lock_guard guard(lock_);
    watches_[pane] = std::move(watch);
}

bool ConversationWatches::unwatch(const std::string& pane) {
    std::lock_guard guard(lock_);
    return watches_.erase(pane) > 0;
}

bool ConversationWatches::watches(const std::string& pane) {
    std::lock_guard guard(lock_);
    return watches_.contains(pane);
}

std::set<std::string> ConversationWatches::panes() {
    std::lock_guard guard(lock_);
    std::set<std::string> panes;
    for (const auto& [pane, watch] : watches_)
        panes.insert(pane);
    return panes;
}

std::size_t ConversationWatches::count() {
    std::lock_guard guard(lock_);
    return watches_.size();
}

std::optional<ConversationPush>
ConversationWatches::push(const std::string& pane, const std::optional<std::string>& generation,
                          std::int64_t base, const EntryList& entries, std::int64_t usersBefore,
                          const Transcript& summary) {
    std::lock_guard guard(lock_);
    auto found = watches_.find(pane);
    if (found == watches_.end())
        return std::nullopt;
    Watch& watch = found->second;
    auto n = static_cast<std::int64_t>(entries.size());
    std::int64_t newEnd = base + n;
    // The entry the client holds last was replaced (its message written again): what it holds
    // no longer continues the reading, so it is sent the window afresh.
    bool lastReplaced = false;
    if (watch.end && watch.generation == generation && watch.lastSent) {
        const std::int64_t at = *watch.end - 1;
        if (at >= base && at < newEnd)
            lastReplaced =
                Fingerprint::of(entries[static_cast<std::size_t>(at - base)]) != *watch.lastSent;
    }
    Transcript beside = summary;
    beside.lastAssistantMessage.reset();
    const std::optional<Fingerprint> lastMessage =
        summary.lastAssistantMessage
            ? std::optional(Fingerprint::of(summary.lastAssistantMessage->view()))
            : std::nullopt;
    if (!lastReplaced && watch.end && *watch.end == newEnd && watch.generation == generation &&
        watch.summary == beside && watch.lastMessage == lastMessage)
        return std::nullopt;

    ConversationPush push;
    push.pane = pane;
    push.transcript = summary;
    push.transcript.generation = generation;
    if (!lastReplaced && generation && watch.end && watch.generation == generation &&
        base <= *watch.end && *watch.end <= newEnd) {
        push.kind = ConversationPush::Kind::append;
        push.transcript.entries = entries;
        push.transcript.entries.eraseFront(static_cast<std::size_t>(*watch.end - base));
        push.transcript.entryStart = *watch.end;
        push.transcript.userEntriesBefore.reset();
    } else {
        push.kind = ConversationPush::Kind::full;
        std::int64_t drop = std::max<std::int64_t>(n - watch.limit, 0);
        std::int64_t droppedUsers = 0;
        for (std::int64_t i = 0; i < drop; ++i)
            if (entries[static_cast<std::size_t>(i)].role == EntryRole::user)
                ++droppedUsers;
        push.transcript.entries = entries;
        push.transcript.entries.eraseFront(static_cast<std::size_t>(drop));
        push.transcript.entryStart = base + drop;
        push.transcript.userEntriesBefore = usersBefore + droppedUsers;
    }
    watch.generation = generation;
    watch.end = newEnd;
    watch.summary = std::move(beside);
    watch.lastMessage = lastMessage;
    watch.lastSent =
        entries.empty() ? std::nullopt : std::optional(Fingerprint::of(entries.back()));
    return push;
}

} // namespace tolvan
