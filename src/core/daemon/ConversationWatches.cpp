/*
 * Decides what each watched pane's client still lacks and writes it out, sharing one push among
 * watchers owed the same bytes. ConversationWatches::push compares a new reading with what it
 * remembers of the client and returns an append, a full window or nothing.
 * ConversationPushShelf::share turns that into a SharedConversationPush or hands back an equal one
 * still being written. While a line is written, chase may swap its long texts for newer forms that
 * begin with the same bytes. The shelf's lock guards only its lists, and each long text has its
 * own lock.
 */
#include "core/daemon/ConversationWatches.hpp"

#include "agentkit/JSONWriter.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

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

// Names the same members as event(); the two have to change together, or a client would see
// different events depending on which one produced them.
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
    // The null test on `name` comes before its comparison, so an event without that member is
    // refused and never dereferenced.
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
    // A decoding failure is turned into an absent result, so callers have one kind of refusal to
    // handle.
    try {
        push.transcript = Transcript::decode(*transcript);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return push;
}

// Takes each text of at least 262,144 bytes out of the push and leaves an empty one in its place.
// With entryStart 130, a long text at index 4 is filed under position 134, which is how write()
// and chase() find it again; the last message has no position.
SharedConversationPush::SharedConversationPush(ConversationPush push) : push_(std::move(push)) {
    Transcript& transcript = push_.transcript;
    const std::int64_t start = transcript.entryStart.value_or(0);
    for (std::size_t i = 0; i < transcript.entries.size(); ++i) {
        if (transcript.entries[i].text.size() < longText)
            continue;
        auto text = std::make_unique<Text>();
        text->position = start + static_cast<std::int64_t>(i);
        // The entry is copied without its text (its chunk's pointers and its other fields):
        // the text is then held by this push once, where it can be let go.
        TranscriptEntry& entry = transcript.entries.mutableAt(i);
        text->bytes = std::exchange(entry.text, SharedString());
        text->size = text->bytes.size();
        texts_.push_back(std::move(text));
    }
    if (transcript.lastAssistantMessage && transcript.lastAssistantMessage->size() >= longText) {
        auto text = std::make_unique<Text>();
        text->bytes = std::move(*transcript.lastAssistantMessage);
        text->size = text->bytes.size();
        transcript.lastAssistantMessage.reset();
        texts_.push_back(std::move(text));
    }
}

// An absent position matches only the last message, since the entries' texts all carry one.
const SharedConversationPush::Text*
SharedConversationPush::textAt(std::optional<std::int64_t> position) const {
    for (const auto& text : texts_)
        if (text->position == position)
            return text.get();
    return nullptr;
}

// Writes `size` bytes, not all of `bytes`: after a chase a 300,000-byte text may rest on a form of
// 310,000 bytes, and the line must still end at 300,000. The lock is taken for each piece, so a
// swap can happen between two pieces without changing what follows.
void SharedConversationPush::writeText(JSONWriter& out, const Text& text) const {
    out.string(text.size, [&text](std::size_t at, std::size_t count, std::string& into) {
        std::lock_guard guard(text.lock);
        into.assign(text.bytes.data() + at, count);
    });
}

void SharedConversationPush::write(JSONWriter& out) const {
    const Transcript& transcript = push_.transcript;
    // Absent when the last message is short or missing; it is then left to the transcript's other
    // members.
    const Text* lastMessage = textAt(std::nullopt);
    auto entries = [&](JSONWriter& w) {
        const std::int64_t start = transcript.entryStart.value_or(0);
        w.beginArray();
        for (std::size_t i = 0; i < transcript.entries.size(); ++i) {
            const TranscriptEntry& entry = transcript.entries[i];
            const Text* text = textAt(start + static_cast<std::int64_t>(i));
            if (text == nullptr)
                entry.write(w);
            else
                w.objectWith(entry.encodeBesideText(), "text",
                             [&](JSONWriter& into) { writeText(into, *text); });
        }
        w.endArray();
    };
    // Merges two lists sorted by name into one object. A member called "generation", for example,
    // would come after "entries" and before "lastAssistantMessage". `own` must therefore stay in
    // ascending order, or the bytes would differ from those of the plain write().
    auto members = [&](JSONWriter& w) {
        // The transcript's members in the writer's order, its two long ones among them.
        std::vector<std::pair<std::string_view, std::function<void(JSONWriter&)>>> own{
            {"entries", entries}};
        if (lastMessage)
            own.emplace_back("lastAssistantMessage",
                             [&](JSONWriter& into) { writeText(into, *lastMessage); });
        const JSON::Object beside = transcript.encodeBesideEntries();
        w.beginObject();
        std::size_t next = 0;
        for (const auto& [name, value] : beside) {
            for (; next < own.size() && own[next].first < std::string_view(name); ++next) {
                w.key(own[next].first);
                own[next].second(w);
            }
            w.key(name);
            w.value(value);
        }
        // Long members whose names sort after the last of the others are still owed here.
        for (; next < own.size(); ++next) {
            w.key(own[next].first);
            own[next].second(w);
        }
        w.endObject();
    };
    out.objectWith(
        JSON::Object{{"event", "conversation"},
                     {"kind", push_.kind == ConversationPush::Kind::full ? "full" : "append"},
                     {"pane", push_.pane}},
        "transcript", members);
}

// Comparing push_ alone is not enough, because its long texts were emptied: two pushes with
// different long texts could look equal there. Position, size and bytes are therefore checked for
// each text as well.
bool SharedConversationPush::sameAs(const SharedConversationPush& other) const {
    if (texts_.size() != other.texts_.size() || !(push_ == other.push_))
        return false;
    for (std::size_t i = 0; i < texts_.size(); ++i) {
        const Text& mine = *texts_[i];
        const Text& theirs = *other.texts_[i];
        if (mine.position != theirs.position || mine.size != theirs.size)
            return false;
        // Both locks are taken together, so two threads comparing the same pair in opposite order
        // cannot block each other.
        std::scoped_lock guard(mine.lock, theirs.lock);
        // Texts that share a block need no byte comparison. Otherwise only the first `size` bytes
        // count, as either side may already rest on a longer form.
        if (!mine.bytes.sharesBlockWith(theirs.bytes) &&
            std::memcmp(mine.bytes.data(), theirs.bytes.data(), mine.size) != 0)
            return false;
    }
    return true;
}

// A text that finds no fitting form stays as it is and is not counted, so the result may be 0 even
// when long texts are held.
std::size_t SharedConversationPush::chase(std::int64_t base, const EntryList& entries,
                                          const std::optional<SharedString>& lastMessage) {
    std::size_t moved = 0;
    for (const auto& text : texts_) {
        // Candidates are tried in order: the entry at the same position, the last message, then
        // the newest entry. With base 120, a text at position 134 looks at index 14; a position
        // outside the reading adds no candidate of its own. The newest entry also gives a last
        // message, which has no position, a second chance to match.
        std::vector<const SharedString*> candidates;
        if (text->position && *text->position >= base &&
            *text->position - base < static_cast<std::int64_t>(entries.size()))
            candidates.push_back(&entries[static_cast<std::size_t>(*text->position - base)].text);
        if (lastMessage)
            candidates.push_back(&*lastMessage);
        if (!entries.empty())
            candidates.push_back(&entries.back().text);
        SharedString before;
        {
            std::lock_guard guard(text->lock);
            for (const SharedString* candidate : candidates) {
                // A newer form that begins with every byte of this one gives the line the same
                // bytes from here on, wherever each watcher writing it has got to.
                if (candidate->size() < text->size || candidate->sharesBlockWith(text->bytes) ||
                    std::memcmp(candidate->data(), text->bytes.data(), text->size) != 0)
                    continue;
                before = std::exchange(text->bytes, *candidate);
                ++moved;
                break;
            }
        }
        // `before` is let go here, out of the lock: it may be the last hold on an older form.
    }
    return moved;
}

bool SharedConversationPush::holds(const SharedString& text) const {
    for (const auto& each : texts_) {
        std::lock_guard guard(each->lock);
        if (each->bytes.sharesBlockWith(text))
            return true;
    }
    return false;
}

// Makes the shared form first, since sameAs() needs both sides with their long texts set apart.
// The comparisons run on strong pointers from writing(), after the shelf's lock is released, so
// long byte comparisons do not hold up other panes. `shared` may be null when the caller does not
// need to know.
std::shared_ptr<const SharedConversationPush>
ConversationPushShelf::share(const std::string& pane, ConversationPush push, bool* shared) {
    auto made = std::make_shared<SharedConversationPush>(std::move(push));
    std::vector<std::shared_ptr<SharedConversationPush>> others = writing(pane);
    for (const auto& other : others)
        if (other->sameAs(*made)) {
            if (shared)
                *shared = true;
            return other;
        }
    if (shared)
        *shared = false;
    std::lock_guard guard(lock_);
    // Kept as a weak pointer, so the push lives only as long as those writing it hold it.
    writing_[pane].push_back(made);
    return made;
}

bool ConversationPushShelf::holdsLongTexts(const std::string& pane) {
    for (const auto& push : writing(pane))
        if (push->holdsLongTexts())
            return true;
    return false;
}

std::size_t ConversationPushShelf::chase(const std::string& pane, std::int64_t base,
                                         const EntryList& entries,
                                         const std::optional<SharedString>& lastMessage) {
    std::size_t moved = 0;
    for (const auto& push : writing(pane))
        moved += push->chase(base, entries, lastMessage);
    return moved;
}

// Returns strong pointers, so the pushes stay alive for the caller after the lock is released.
// Expired ones are dropped on the way, and a pane left with none loses its map entry, which keeps
// the map from growing with panes no longer written.
std::vector<std::shared_ptr<SharedConversationPush>>
ConversationPushShelf::writing(const std::string& pane) {
    std::vector<std::shared_ptr<SharedConversationPush>> live;
    std::lock_guard guard(lock_);
    auto found = writing_.find(pane);
    if (found == writing_.end())
        return live;
    auto& list = found->second;
    std::erase_if(list, [&](const std::weak_ptr<SharedConversationPush>& each) {
        auto push = each.lock();
        if (!push)
            return true;
        live.push_back(std::move(push));
        return false;
    });
    if (list.empty())
        writing_.erase(found);
    return live;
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
    // The result is read only after the flush, so that text still waiting in the writer is counted
    // too.
    out.flush();
    return print;
}

// Replaces an earlier watch of the pane completely, including its remembered summary and
// fingerprints. The next push is therefore sent even when the client's `end` is already current:
// it is then an append without entries that carries the summary. A limit of 0 or less becomes 1.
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

// Whatever this returns is recorded as held by the client, so the caller has to deliver pushes in
// the order they were made; a later append builds on the earlier one.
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
        // With `end` 140 and base 100, the client's last entry is at position 139, index 39 of the
        // reading. If that position lies outside the reading, there is nothing to compare and the
        // entry counts as unchanged.
        const std::int64_t at = *watch.end - 1;
        if (at >= base && at < newEnd)
            lastReplaced =
                Fingerprint::of(entries[static_cast<std::size_t>(at - base)]) != *watch.lastSent;
    }
    // The last message is compared by fingerprint, so it is taken out of the copy that will be
    // remembered; the push itself still carries it from `summary`.
    Transcript beside = summary;
    beside.lastAssistantMessage.reset();
    const std::optional<Fingerprint> lastMessage =
        summary.lastAssistantMessage
            ? std::optional(Fingerprint::of(summary.lastAssistantMessage->view()))
            : std::nullopt;
    // Two absent generations count as equal here, so an unchanged reading without a generation is
    // not sent again. An append does require one, so without it each change sends the full window.
    if (!lastReplaced && watch.end && *watch.end == newEnd && watch.generation == generation &&
        watch.summary == beside && watch.lastMessage == lastMessage)
        return std::nullopt;

    ConversationPush push;
    push.pane = pane;
    push.transcript = summary;
    push.transcript.generation = generation;
    // The client's end must fall within the reading. Below base there would be a gap between its
    // entries and the new ones; beyond newEnd it claims entries this reading does not have. Both
    // cases send the full window.
    if (!lastReplaced && generation && watch.end && watch.generation == generation &&
        base <= *watch.end && *watch.end <= newEnd) {
        push.kind = ConversationPush::Kind::append;
        push.transcript.entries = entries;
        // With base 100, 50 entries and `end` 140, the first 40 are removed and ten go out,
        // starting at position 140.
        push.transcript.entries.eraseFront(static_cast<std::size_t>(*watch.end - base));
        push.transcript.entryStart = *watch.end;
        push.transcript.userEntriesBefore.reset();
    } else {
        push.kind = ConversationPush::Kind::full;
        // With base 100, 50 entries and a limit of 20, the first 30 are dropped and the window
        // starts at 130. If 9 of those came from the user and usersBefore is 12, the count before
        // the window becomes 21.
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
    // Updated only now, because the choice and the cut above depend on the client's previous end.
    watch.generation = generation;
    watch.end = newEnd;
    watch.summary = std::move(beside);
    watch.lastMessage = lastMessage;
    watch.lastSent =
        entries.empty() ? std::nullopt : std::optional(Fingerprint::of(entries.back()));
    return push;
}

} // namespace tolvan
